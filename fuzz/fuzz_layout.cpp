// The layout reader on arbitrary bytes: it must never crash, fail only with
// its own parse error, and whatever it accepts must print as text that reads
// back to the same tree and prints the same again.
#include <cstdint>
#include <cstdlib>

#include "src/Platform/Presenter/uLayoutCaption.h"
#include "src/Platform/Presenter/uLayoutReader.h"
#include "src/Platform/uTextCodec.h"

namespace {

void Check(bool ACondition) {
  if (!ACondition) std::abort();
}

void VisitCaptions(const TUILayout& ANode) {
  const QString caption = ANode.ParamString(QStringLiteral("Caption"));
  const TLayoutCaption parsed = ParseLayoutCaption(caption);
  (void)LayoutParamValue(parsed.Params, QStringLiteral("layout"));
  (void)TButtonDesc(caption);
  for (int i = 0; i < ANode.ChildCount(); ++i) VisitCaptions(*ANode.Child(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
  std::unique_ptr<TUILayout> layout;
  try {
    layout = ParseLayout(DecodeAnsiText(input));
  } catch (const EParserError&) {
    return 0;
  }
  try {
    CheckDesignClasses(*layout);
  } catch (const EParserError&) {
  }
  VisitCaptions(*layout);
  QString text;
  try {
    text = layout->ToText();
  } catch (const EAssertionFailed&) {
    std::abort();  // everything read is writable
  }
  std::unique_ptr<TUILayout> again = ParseLayout(text);
  Check(SameLayout(*layout, *again));
  Check(again->ToText() == text);
  return 0;
}
