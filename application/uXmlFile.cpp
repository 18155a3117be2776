/*
 * Parses outside XML with libxml2 from a file or from memory and offers helpers to walk the
 * resulting tree. Load checks the path and the size, reads at most one byte over the cap and hands
 * the bytes to LoadFromMemory, which does the one parse. The parse stops at any document type
 * declaration through the parser's internal and external subset callbacks. A TXmlFile holds at
 * most one document; Clear frees it before every load and in the destructor. The free functions
 * take nodes from Root(), so those nodes are only usable while their TXmlFile keeps that document.
 */
#include "application/uXmlFile.h"

#include "application/uAppText.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <mutex>

namespace {

// call_once runs xmlInitParser a single time per process, even when two threads make their first
// load at once.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Called for <!DOCTYPE ...>, before anything inside it is parsed.
void RefuseDocumentType(void* AContext, const xmlChar*, const xmlChar*, const xmlChar*) {
  // LoadFromMemory points _private at its local flag; setting it is how the caller tells a refused
  // declaration apart from a parse that merely stopped.
  auto* context = static_cast<xmlParserCtxtPtr>(AContext);
  *static_cast<bool*>(context->_private) = true;
  // Stopping here, before the subset's contents, means none of the declarations inside it are
  // processed.
  xmlStopParser(context);
}

// No XML_PARSE_NOENT (entities stay unsubstituted), XML_PARSE_DTDLOAD,
// XML_PARSE_DTDATTR or XML_PARSE_HUGE; nothing from the network; errors are
// ours to report, not libxml2's to print.
constexpr int cParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// A null pointer, such as an absent name or prefix, becomes a null QString instead of being
// dereferenced.
QString FromXml(const xmlChar* AText) {
  return AText ? QString::fromUtf8(reinterpret_cast<const char*>(AText)) : QString();
}

}  // namespace

TXmlFile::~TXmlFile() {
  Clear();
}

void TXmlFile::Clear() {
  // Because every load starts here, a failed load leaves Root() null rather than still returning
  // the previous document.
  if (FDocument) xmlFreeDoc(FDocument);
  FDocument = nullptr;
}

TXmlLoadResult TXmlFile::Load(const QString& AFileName, qint64 AMaxSize) {
  Clear();
  const QFileInfo info(AFileName);
  if (!info.isFile()) return xlrNotAFile;
  // A negative cap becomes 0, so every non-empty file is too large. The upper bound keeps limit +
  // 1 within int, which is what the parser's length takes.
  const qint64 limit = std::clamp<qint64>(AMaxSize, 0, INT_MAX - 1);
  if (info.size() > limit) return xlrTooLarge;
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly)) return xlrUnreadable;
  // The file may grow after the size was looked at.
  const QByteArray content = file.read(limit + 1);
  if (file.error() != QFileDevice::NoError) return xlrUnreadable;
  // Reading limit + 1 bytes catches a file that grew after the size check. With AMaxSize 1000, up
  // to 1001 bytes are read, and getting all 1001 gives xlrTooLarge.
  if (content.size() > limit) return xlrTooLarge;
  return LoadFromMemory(content);
}

TXmlLoadResult TXmlFile::LoadFromMemory(const QByteArray& AContent) {
  Clear();
  // Empty input counts as malformed before libxml2 is involved at all.
  if (AContent.isEmpty()) return xlrMalformed;
  if (AContent.size() >= INT_MAX) return xlrTooLarge;
  InitLibrary();
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) return xlrUnreadable;
  // The flag lives on this stack frame and is read only before returning. Both subset callbacks
  // are replaced, so either kind of DOCTYPE stops the parse.
  bool documentType = false;
  context->_private = &documentType;
  context->sax->internalSubset = RefuseDocumentType;
  context->sax->externalSubset = RefuseDocumentType;
  xmlDocPtr document = xmlCtxtReadMemory(context, AContent.constData(), static_cast<int>(AContent.size()), nullptr,
                                         nullptr, cParseOptions);
  // A returned document alone is not taken as success; the context's well-formedness flag must
  // also hold, and it has to be read before the context is freed.
  const bool wellFormed = context->wellFormed != 0;
  xmlFreeParserCtxt(context);
  // This is checked first, so such input reports xlrDocumentType even though the stopped parse
  // would otherwise also look malformed.
  if (documentType) {
    if (document) xmlFreeDoc(document);
    return xlrDocumentType;
  }
  // A document with no root element is refused too, so after xlrOk Root() is never null.
  if (!document || !wellFormed || !xmlDocGetRootElement(document)) {
    if (document) xmlFreeDoc(document);
    return xlrMalformed;
  }
  FDocument = document;
  return xlrOk;
}

TXmlNode* TXmlFile::Root() const {
  return FDocument ? xmlDocGetRootElement(FDocument) : nullptr;
}

bool XmlIsElement(const TXmlNode* ANode) {
  return ANode && ANode->type == XML_ELEMENT_NODE;
}

// Text, comments and processing instructions between elements are skipped.
TXmlNode* XmlFirstElement(const TXmlNode* AParent) {
  if (!AParent) return nullptr;
  TXmlNode* child = AParent->children;
  while (child && !XmlIsElement(child)) child = child->next;
  return child;
}

TXmlNode* XmlNextElement(const TXmlNode* ANode) {
  if (!ANode) return nullptr;
  TXmlNode* next = ANode->next;
  while (next && !XmlIsElement(next)) next = next->next;
  return next;
}

// For <x:item> the result is "x:item"; for an element without a namespace prefix it is just
// "item".
QString XmlQualifiedName(const TXmlNode* ANode) {
  if (!ANode) return QString();
  // An undeclared prefix stays part of the name itself.
  if (ANode->ns && ANode->ns->prefix) return FromXml(ANode->ns->prefix) + u':' + FromXml(ANode->name);
  return FromXml(ANode->name);
}

TXmlNode* XmlFindChild(const TXmlNode* AParent, const QString& AName) {
  for (TXmlNode* child = XmlFirstElement(AParent); child; child = XmlNextElement(child))
    if (SameTextAscii(XmlQualifiedName(child), AName)) return child;
  return nullptr;
}

// For "a/b" this takes child "a" of AStart and then child "b" of that. An empty step, as in "" or
// "a//b", matches no named element, so the result is null.
TXmlNode* XmlFindPath(const TXmlNode* AStart, const QString& APath) {
  const TXmlNode* node = AStart;
  for (const QString& step : APath.split(u'/')) {
    node = XmlFindChild(node, step);
    if (!node) return nullptr;
  }
  return const_cast<TXmlNode*>(node);
}

QString XmlNodeText(const TXmlNode* ANode) {
  if (!ANode) return QString();
  QByteArray text;
  // Walks the subtree without recursion; entity references are not followed.
  const TXmlNode* node = ANode->children;
  while (node) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) text.append(reinterpret_cast<const char*>(node->content));
    } else if (node->type == XML_ELEMENT_NODE && node->children) {
      // Descending into child elements first appends nested text in document order.
      node = node->children;
      continue;
    }
    // With no next sibling, the walk climbs to the parent. Reaching ANode ends the walk, so
    // ANode's own siblings are never visited.
    while (node && !node->next) {
      node = node->parent;
      if (node == ANode) node = nullptr;
    }
    if (node) node = node->next;
  }
  // For <a> x <b>y</b> </a> the pieces " x ", "y" and " " join to " x y ", which is returned as "x
  // y".
  return QString::fromUtf8(text).trimmed();
}

QString XmlAttribute(const TXmlNode* ANode, const char* AName, bool* AFound) {
  if (AFound) *AFound = false;
  if (!XmlIsElement(ANode)) return QString();
  // xmlGetNoNsProp matches only an attribute without a namespace and returns a copy the caller
  // owns, which is freed once it has been converted.
  xmlChar* value = xmlGetNoNsProp(ANode, reinterpret_cast<const xmlChar*>(AName));
  if (!value) return QString();
  if (AFound) *AFound = true;
  const QString result = FromXml(value);
  xmlFree(value);
  return result;
}
