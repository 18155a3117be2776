#include "src/Platform/uJSON.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uJSONColors.h"
#include "src/Platform/uTextCodec.h"

// Freed nodes inside a live slab stay visible to AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define CORVALIS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALIS_ASAN 1
#endif
#endif
#ifdef CORVALIS_ASAN
#include <sanitizer/asan_interface.h>
#define CORVALIS_POISON(APointer, ASize) ASAN_POISON_MEMORY_REGION((APointer), (ASize))
#define CORVALIS_UNPOISON(APointer, ASize) ASAN_UNPOISON_MEMORY_REGION((APointer), (ASize))
#else
#define CORVALIS_POISON(APointer, ASize) ((void)(APointer), (void)(ASize))
#define CORVALIS_UNPOISON(APointer, ASize) ((void)(APointer), (void)(ASize))
#endif

namespace {

const TFormatSettings& PointSettings() {
  static const TFormatSettings settings = TFormatSettings::Invariant();
  return settings;
}

// A JSON number's text as a double; beyond the range gives +-infinity, below it 0.
bool ReadNumberText(std::string_view AText, double& AValue) {
  const char* begin = AText.data();
  const char* end = begin + AText.size();
  const auto conv = std::from_chars(begin, end, AValue);
  if (conv.ptr != end) return false;
  if (conv.ec == std::errc::result_out_of_range) {
    const char* e = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
    const bool tiny = e != end && e + 1 != end && e[1] == '-';
    AValue = tiny ? 0.0 : (*begin == '-' ? -HUGE_VAL : HUGE_VAL);
    return true;
  }
  return conv.ec == std::errc();
}

QStringList SplitPath(const QString& APath) {
  QStringList result;
  QString name;
  for (QChar ch : APath) {
    if (ch == u'/' || ch.isSpace()) {
      if (!name.isEmpty()) result.append(name);
      name.clear();
    } else {
      name += ch;
    }
  }
  if (!name.isEmpty()) result.append(name);
  return result;
}

constexpr char cHexDigits[] = "0123456789ABCDEF";

// Per ASCII character: 0 copies it, 'u' needs "\u00XX", anything else is the
// letter of its two-character escape.
struct TEscapeTable {
  char Codes[128];
  constexpr TEscapeTable() : Codes() {
    for (int i = 0; i < 0x20; ++i) Codes[i] = 'u';
    Codes[static_cast<int>('"')] = '"';
    Codes[static_cast<int>('\\')] = '\\';
    Codes[static_cast<int>('/')] = '/';
    Codes[0x08] = 'b';
    Codes[0x0C] = 'f';
    Codes[0x0A] = 'n';
    Codes[0x0D] = 'r';
    Codes[0x09] = 't';
  }
};
constexpr TEscapeTable cEscapes;

// The two upper-case hexadecimal digits of every byte.
struct THexPairs {
  char Pairs[256][2];
  constexpr THexPairs() : Pairs() {
    for (int i = 0; i < 256; ++i) {
      Pairs[i][0] = cHexDigits[i >> 4];
      Pairs[i][1] = cHexDigits[i & 0xF];
    }
  }
};
constexpr THexPairs cHexPairs;

// A hexadecimal digit's value per byte, -1 for any other byte.
struct THexValues {
  int8_t Values[256];
  constexpr explicit THexValues(bool ALowerCase) : Values() {
    for (int i = 0; i < 256; ++i) Values[i] = -1;
    for (int i = 0; i < 10; ++i) Values['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) Values['A' + i] = static_cast<int8_t>(10 + i);
    for (int i = 0; i < 6 && ALowerCase; ++i) Values['a' + i] = static_cast<int8_t>(10 + i);
  }
};
constexpr THexValues cHexValues(true);
// Only the digits the writer uses.
constexpr THexValues cUpperHexValues(false);

// The character of a two-character escape per letter, 0 for a letter that is no escape.
struct TUnescapes {
  char16_t Units[256];
  constexpr TUnescapes() : Units() {
    Units[static_cast<int>('"')] = u'"';
    Units[static_cast<int>('\\')] = u'\\';
    Units[static_cast<int>('/')] = u'/';
    Units[static_cast<int>('b')] = u'\b';
    Units[static_cast<int>('f')] = u'\f';
    Units[static_cast<int>('n')] = u'\n';
    Units[static_cast<int>('r')] = u'\r';
    Units[static_cast<int>('t')] = u'\t';
  }
};
constexpr TUnescapes cUnescapes;

// Bytes of a string body by what the scan does with them.
enum : uint8_t { cPlainByte, cTwoByteLead, cOtherByte };
struct TByteKinds {
  uint8_t Kinds[256];
  constexpr TByteKinds() : Kinds() {
    for (int i = 0; i < 256; ++i)
      Kinds[i] = i >= 0x20 && i < 0x80 && i != '"' && i != '\\' && i != '/' ? cPlainByte
                 : i >= 0xC2 && i <= 0xDF                                   ? cTwoByteLead
                                                                            : cOtherByte;
  }
};
constexpr TByteKinds cByteKinds;

// What a parsed string's JSON bytes hold; any kept text has cJSONKept.
enum : uint8_t {
  cJSONKept = 1,
  cJSONEscaped = 2,       // escapes; else the bytes are the text's UTF-8
  cJSONNonAscii = 4,      // bytes outside ASCII
  cJSONAsWritten = 8,     // byte for byte what the ASCII writer makes of the text
  cJSONAsWrittenRaw = 16  // byte for byte what the raw writer makes of it
};

// The text of a JSON string body the parser has checked.
QString DecodeJSONText(const char* AText, qsizetype ALength, uint8_t AFlags) {
  if (!(AFlags & cJSONEscaped))
    return (AFlags & cJSONNonAscii) ? QString::fromUtf8(AText, ALength) : QString::fromLatin1(AText, ALength);
  // Never more UTF-16 units than bytes.
  QString result(ALength, Qt::Uninitialized);
  char16_t* const begin = reinterpret_cast<char16_t*>(result.data());
  char16_t* out = begin;
  const auto* p = reinterpret_cast<const unsigned char*>(AText);
  const unsigned char* const end = p + ALength;
  while (p != end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c != '\\') {
        *out++ = c;
        ++p;
      } else if (p[1] == 'u') {
        *out++ = static_cast<char16_t>((cHexValues.Values[p[2]] << 12) | (cHexValues.Values[p[3]] << 8) |
                                       (cHexValues.Values[p[4]] << 4) | cHexValues.Values[p[5]]);
        p += 6;
      } else {
        *out++ = cUnescapes.Units[p[1]];
        p += 2;
      }
      continue;
    }
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
    p += extra + 1;
  }
  result.truncate(out - begin);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Node slabs

namespace {

constexpr std::size_t cSlabSize = 64 * 1024;
constexpr std::size_t cNodeAlignment = 8;
// More nodes than a slab can hold: a fresh slab is charged with this many
// references at once, so handing out a node needs no atomic operation.
constexpr int64_t cSlabCharge = cSlabSize / cNodeAlignment;

// A slab is aligned to its size, so a node finds its slab by masking its address.
struct alignas(cNodeAlignment) TSlab {
  std::atomic<int64_t> Refs{1 + cSlabCharge};  // live nodes + charge not yet handed out + 1 while allocated from
  char* Next = nullptr;
  char* End = nullptr;
};

void ReleaseSlab(TSlab* ASlab, int64_t ACount = 1) {
  if (ASlab->Refs.fetch_sub(ACount, std::memory_order_acq_rel) != ACount) return;
  ASlab->~TSlab();
  std::free(ASlab);
}

struct TSlabCursor {
  TSlab* Current = nullptr;
  int64_t Handed = 0;  // nodes of Current handed out
  // Gives back the charge not handed out and the allocating reference.
  void Retire() {
    if (Current) ReleaseSlab(Current, cSlabCharge - Handed + 1);
    Current = nullptr;
    Handed = 0;
  }
  ~TSlabCursor() { Retire(); }
};

thread_local TSlabCursor tSlabCursor;
// Lists have slabs of their own: nodes stay as dense as without them, and a
// writer walking the nodes in order is not slowed by lists in between.
thread_local TSlabCursor tListSlabCursor;

}  // namespace

namespace {

// ASize rounded to the node alignment and at most cSlabSize / 16.
void* TakeFromSlab(TSlabCursor& ACursor, std::size_t ASize) {
  TSlabCursor& cursor = ACursor;
  TSlab* slab = cursor.Current;
  if (!slab || static_cast<std::size_t>(slab->End - slab->Next) < ASize) {
    void* memory = std::aligned_alloc(cSlabSize, cSlabSize);
    if (!memory) throw std::bad_alloc();
    TSlab* fresh = new (memory) TSlab;
    fresh->Next = static_cast<char*>(memory) + sizeof(TSlab);
    fresh->End = static_cast<char*>(memory) + cSlabSize;
    CORVALIS_POISON(fresh->Next, fresh->End - fresh->Next);
    cursor.Retire();
    cursor.Current = slab = fresh;
  }
  void* block = slab->Next;
  slab->Next += ASize;
  ++cursor.Handed;
  CORVALIS_UNPOISON(block, ASize);
  return block;
}

// While a container frees its contents, the nodes given back are counted per
// slab and released in one atomic step when the next slab comes up or the
// outermost container is done: the nodes of a document lie together.
struct TPendingRelease {
  TSlab* Slab = nullptr;
  int64_t Count = 0;
  int Depth = 0;
};
thread_local TPendingRelease tPendingRelease;

void GiveToSlab(void* APointer, std::size_t ASize) noexcept {
  auto* slab = reinterpret_cast<TSlab*>(reinterpret_cast<std::uintptr_t>(APointer) & ~(cSlabSize - 1));
  CORVALIS_POISON(APointer, ASize);
  TPendingRelease& pending = tPendingRelease;
  if (pending.Depth == 0) {
    ReleaseSlab(slab);
    return;
  }
  if (pending.Slab != slab) {
    if (pending.Slab) ReleaseSlab(pending.Slab, pending.Count);
    pending.Slab = slab;
    pending.Count = 0;
  }
  ++pending.Count;
}

// How many members ahead a container's destructor fetches.
constexpr size_t cFreeAhead = 4;

// Held while a container frees what it holds.
class TBatchedRelease {
 public:
  TBatchedRelease() noexcept { ++tPendingRelease.Depth; }
  TBatchedRelease(const TBatchedRelease&) = delete;
  TBatchedRelease& operator=(const TBatchedRelease&) = delete;
  ~TBatchedRelease() {
    TPendingRelease& pending = tPendingRelease;
    if (--pending.Depth != 0 || !pending.Slab) return;
    ReleaseSlab(pending.Slab, pending.Count);
    pending.Slab = nullptr;
    pending.Count = 0;
  }
};

constexpr std::size_t RoundToNode(std::size_t ASize) {
  return (ASize + cNodeAlignment - 1) & ~(cNodeAlignment - 1);
}

static_assert(TJSONListMemory::cLargeBytes <= cSlabSize / 16);
static_assert(alignof(TJSONNumber) <= cNodeAlignment && alignof(TJSONObject) <= cNodeAlignment &&
              alignof(TJSONArray) <= cNodeAlignment && alignof(TJSONPair) <= cNodeAlignment);

}  // namespace

void* TJSONAncestor::operator new(std::size_t ASize) {
  const std::size_t size = RoundToNode(ASize);
  if (size > cSlabSize / 16) throw std::bad_alloc();  // nodes are small; a larger class is a mistake
  return TakeFromSlab(tSlabCursor, size);
}

void TJSONAncestor::operator delete(void* APointer, std::size_t ASize) noexcept {
  if (APointer) GiveToSlab(APointer, RoundToNode(ASize));
}

// The size alone tells where a block came from: the allocator is given it back.
void* TJSONListMemory::Allocate(std::size_t ABytes) {
  if (ABytes > cLargeBytes) return ::operator new(ABytes);
  return TakeFromSlab(tListSlabCursor, RoundToNode(ABytes));
}

void TJSONListMemory::Release(void* APointer, std::size_t ABytes) noexcept {
  if (!APointer) return;
  if (ABytes > cLargeBytes)
    ::operator delete(APointer, ABytes);
  else
    GiveToSlab(APointer, RoundToNode(ABytes));
}

// ---------------------------------------------------------------------------
// Writer

TJSONWriter::TJSONWriter(QByteArray& AOutput, qsizetype AOffset, bool ARaw) : FOutput(AOutput), FRaw(ARaw) {
  if (FOutput.size() < AOffset) FOutput.resize(AOffset);
  FOriginalSize = FOutput.size();
  FCursor = FOutput.data() + AOffset;
  FEnd = FOutput.data() + FOutput.size();
}

TJSONWriter::~TJSONWriter() = default;

void TJSONWriter::Grow(qsizetype ACount) {
  const qsizetype used = FCursor - FOutput.data();
  const qsizetype capacity = std::max<qsizetype>(FOutput.size() * 2, used + ACount + 256);
  FOutput.resize(capacity);
  FCursor = FOutput.data() + used;
  FEnd = FOutput.data() + capacity;
}

void TJSONWriter::Append(const char* AText, qsizetype ALength) {
  Reserve(ALength);
  std::memcpy(FCursor, AText, static_cast<size_t>(ALength));
  FCursor += ALength;
}

void TJSONWriter::AppendString(const QString& AText) {
  const qsizetype n = AText.size();
  Reserve(2 + 6 * n);
  char* out = FCursor;
  const bool raw = FRaw;
  *out++ = '"';
  const char16_t* units = reinterpret_cast<const char16_t*>(AText.constData());
  qsizetype i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Eight units at a time while they are ASCII that needs no escape; the
    // room reserved for six bytes per unit covers the eight-byte store.
    if (n - i >= 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
      const __m128i special = _mm_or_si128(
          _mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7E))),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))),
                       _mm_cmpeq_epi16(v, _mm_set1_epi16('/'))));
      const int mask = _mm_movemask_epi8(special);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
      if (mask == 0) {
        out += 8;
        i += 8;
        continue;
      }
      const int plain = __builtin_ctz(static_cast<unsigned>(mask)) / 2;
      out += plain;
      i += plain;
    }
#endif
    char16_t c = units[i];
    if (c < 0x80) {
      const char code = cEscapes.Codes[c];
      ++i;
      if (code == 0) {
        *out++ = static_cast<char>(c);
        continue;
      }
      if (code != 'u') {
        out[0] = '\\';
        out[1] = code;
        out += 2;
        continue;
      }
      out[0] = '\\';
      out[1] = 'u';
      std::memcpy(out + 2, cHexPairs.Pairs[0], 2);
      std::memcpy(out + 4, cHexPairs.Pairs[c], 2);
      out += 6;
      continue;
    }
    if (raw) {
      ++i;
      // Raw text: UTF-8 for everything but a lone surrogate, which stays escaped.
      if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
        continue;
      }
      if (c < 0xD800 || c > 0xDFFF) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
        continue;
      }
      if (c < 0xDC00 && i < n && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
        const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (units[i] - 0xDC00);
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        ++i;
        continue;
      }
      out[0] = '\\';
      out[1] = 'u';
      std::memcpy(out + 2, cHexPairs.Pairs[c >> 8], 2);
      std::memcpy(out + 4, cHexPairs.Pairs[c & 0xFF], 2);
      out += 6;
      continue;
    }
    // A run of units outside ASCII (a word of Cyrillic), each as "\uXXXX".
    do {
      out[0] = '\\';
      out[1] = 'u';
      std::memcpy(out + 2, cHexPairs.Pairs[c >> 8], 2);
      std::memcpy(out + 4, cHexPairs.Pairs[c & 0xFF], 2);
      out += 6;
      ++i;
    } while (i < n && (c = units[i]) >= 0x80);
  }
  *out++ = '"';
  FCursor = out;
}

qsizetype TJSONWriter::Finish() {
  const qsizetype used = FCursor - FOutput.data();
  FOutput.resize(std::max(FOriginalSize, used));
  return used;
}

// ---------------------------------------------------------------------------
// Values

qsizetype TJSONAncestor::ToBytes(QByteArray& AData, qsizetype AOffset) const {
  TJSONWriter writer(AData, AOffset, false);
  WriteTo(writer);
  return writer.Finish();
}

QByteArray TJSONAncestor::ToJSONBytes() const {
  QByteArray result;
  TJSONWriter writer(result, 0, false);
  WriteTo(writer);
  writer.Finish();
  return result;
}

QString TJSONAncestor::ToString() const {
  return QString::fromLatin1(ToJSONBytes());
}

QString TJSONAncestor::ToRawString() const {
  QByteArray bytes;
  TJSONWriter writer(bytes, 0, true);
  WriteTo(writer);
  writer.Finish();
  return QString::fromUtf8(bytes);
}

namespace {

// Copies ALength bytes with fixed-size moves, overlapping where needed: a call
// to memcpy for a few bytes costs more than a short text or name in all.
inline void CopyShort(char* ATo, const char* AFrom, size_t ALength) {
  if (ALength >= 16) {
    if (ALength > 32) {
      std::memcpy(ATo, AFrom, ALength);
      return;
    }
    std::memcpy(ATo, AFrom, 16);
    std::memcpy(ATo + ALength - 16, AFrom + ALength - 16, 16);
  } else if (ALength >= 8) {
    std::memcpy(ATo, AFrom, 8);
    std::memcpy(ATo + ALength - 8, AFrom + ALength - 8, 8);
  } else if (ALength >= 4) {
    std::memcpy(ATo, AFrom, 4);
    std::memcpy(ATo + ALength - 4, AFrom + ALength - 4, 4);
  } else {
    for (size_t i = 0; i < ALength; ++i) ATo[i] = AFrom[i];
  }
}

// Kept JSON bytes follow the node, in the same slab block.
const char* KeptBytes(const TJSONString* AString) {
  return reinterpret_cast<const char*>(AString) + sizeof(TJSONString);
}

// A longer text is decoded at once: a node lives in one slab block.
constexpr size_t cMaxKeptText = cSlabSize / 16 - sizeof(TJSONString);

}  // namespace

std::unique_ptr<TJSONString> TJSONString::FromJSONText(const char* AText, size_t ALength, uint8_t AFlags) {
  if (ALength > cMaxKeptText) return std::make_unique<TJSONString>(DecodeJSONText(AText, qsizetype(ALength), AFlags));
  void* memory = TakeFromSlab(tSlabCursor, RoundToNode(sizeof(TJSONString) + ALength));
  std::unique_ptr<TJSONString> result(::new (memory) TJSONString());
  CopyShort(static_cast<char*>(memory) + sizeof(TJSONString), AText, ALength);
  result->FJSONFlags = AFlags | cJSONKept;
  result->FJSONLength = static_cast<uint16_t>(ALength);
  return result;
}

TJSONString::~TJSONString() {
  if (FJSONFlags & cNumberText) return;  // the number has freed its text
  FValue.~QString();
  // The node's delete hands back only the node itself.
  if (FJSONLength) CORVALIS_POISON(const_cast<char*>(KeptBytes(this)), FJSONLength);
}

QString TJSONString::Value() const {
  if (FJSONFlags & cJSONKept) return DecodeJSONText(KeptBytes(this), FJSONLength, FJSONFlags);
  return FValue;
}

qsizetype TJSONString::EstimatedByteSize() const {
  // A kept text has no more UTF-16 units than bytes.
  return 2 + 6 * ((FJSONFlags & cJSONKept) ? qsizetype(FJSONLength) : FValue.size());
}

QString TJSONString::TakeText() {
  if (FJSONFlags & cNumberText) return QString();
  if (!(FJSONFlags & cJSONKept)) return std::move(FValue);
  QString result = Value();
  FJSONFlags = 0;
  return result;
}

void TJSONString::SetText(QString AValue) {
  if (FJSONFlags & cNumberText) return;
  FJSONFlags = 0;
  FValue = std::move(AValue);
}

std::unique_ptr<TJSONAncestor> TJSONString::Clone() const {
  if (FJSONFlags & cJSONKept) return FromJSONText(KeptBytes(this), FJSONLength, FJSONFlags);
  return std::make_unique<TJSONString>(FValue);
}

void TJSONString::WriteTo(TJSONWriter& AWriter) const {
  if (FJSONFlags & (AWriter.IsRaw() ? cJSONAsWrittenRaw : cJSONAsWritten)) {
    AWriter.Append('"');
    AWriter.Append(KeptBytes(this), FJSONLength);
    AWriter.Append('"');
    return;
  }
  AWriter.AppendString(Value());
}

TJSONNumber::TJSONNumber(double AValue) : TJSONNumber() {
  SetNumberText(std::isfinite(AValue) ? FloatToStr(AValue, PointSettings()).toStdString() : std::string("null"));
}

namespace {

// RFC 8259 number grammar over [p, end); returns the end of the number or nullptr.
template <class Ch>
const Ch* ScanNumber(const Ch* p, const Ch* end) {
  auto digit = [](Ch c) { return c >= '0' && c <= '9'; };
  if (p != end && *p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
  } else if (digit(*p)) {
    while (p != end && digit(*p)) ++p;
  } else {
    return nullptr;
  }
  if (p != end && *p == '.') {
    ++p;
    if (p == end || !digit(*p)) return nullptr;
    while (p != end && digit(*p)) ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !digit(*p)) return nullptr;
    while (p != end && digit(*p)) ++p;
  }
  return p;
}

}  // namespace

TJSONNumber::TJSONNumber(Currency AValue) : TJSONNumber() {
  SetNumberText(CurrToStr(AValue, PointSettings()).toStdString());
}

std::unique_ptr<TJSONNumber> TJSONNumber::FromText(const QString& AText) {
  const char16_t* begin = reinterpret_cast<const char16_t*>(AText.constData());
  const char16_t* end = begin + AText.size();
  if (AText.isEmpty() || ScanNumber(begin, end) != end) return nullptr;
  std::unique_ptr<TJSONNumber> result(new TJSONNumber());
  result->SetNumberText(AText.toLatin1().toStdString());
  return result;
}

std::unique_ptr<TJSONAncestor> TJSONNumber::Clone() const {
  std::unique_ptr<TJSONNumber> result(new TJSONNumber());
  result->SetNumberText(Text());
  return result;
}

bool TJSONNumber::TryAsInt64(int64_t& AValue) const {
  const std::string_view text = Text();
  if (text.find_first_of(".eE") != std::string_view::npos) return false;
  const char* end = text.data() + text.size();
  const auto conv = std::from_chars(text.data(), end, AValue);
  return conv.ec == std::errc() && conv.ptr == end;
}

Currency TJSONNumber::AsCurrency() const {
  // Plain decimals are converted digit by digit; an exponent takes the double route.
  const std::string_view text = Text();
  if (text.find_first_of("eE") != std::string_view::npos || text == "null") return Currency::FromDouble(AsDouble());
  const bool negative = !text.empty() && text[0] == '-';
  const size_t point = text.find('.');
  const std::string_view integer = text.substr(
      negative ? 1 : 0, point == std::string_view::npos ? std::string_view::npos : point - (negative ? 1 : 0));
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // The negative side reaches one unit further: the smallest amount has no positive twin.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  uint64_t scaled = 0;
  auto push = [&](char ADigit) {
    if (scaled > (limit - static_cast<uint64_t>(ADigit - '0')) / 10)
      throw EConvertError(QStringLiteral("'%1' is beyond the currency range").arg(NumberText()));
    scaled = scaled * 10 + static_cast<uint64_t>(ADigit - '0');
  };
  for (char digit : integer) push(digit);
  for (size_t i = 0; i < 4; ++i) push(i < fraction.size() ? fraction[i] : '0');
  if (fraction.size() > 4) {
    const char next = fraction[4];
    const bool rest = fraction.find_first_not_of('0', 5) != std::string_view::npos;
    if (next > '5' || (next == '5' && (rest || (scaled & 1) != 0))) {
      if (scaled == limit) throw EConvertError(QStringLiteral("'%1' is beyond the currency range").arg(NumberText()));
      ++scaled;
    }
  }
  return Currency::FromScaled(negative ? static_cast<int64_t>(0 - scaled) : static_cast<int64_t>(scaled));
}

double TJSONNumber::AsDouble() const {
  double result = 0;
  return ReadNumberText(Text(), result) ? result : 0.0;
}

QString TJSONNumber::Value() const {
  const std::string_view text = Text();
  if (text.size() >= 12 && text.find('.') == std::string_view::npos) {
    int64_t integer = 0;
    if (TryAsInt64(integer)) return QString::number(integer);
  }
  double number = 0;
  if (ReadNumberText(text, number) && std::isfinite(number)) return FloatToStr(number);
  return NumberText();
}

void TJSONNumber::WriteTo(TJSONWriter& AWriter) const {
  const std::string_view text = Text();
  AWriter.Append(text.data(), static_cast<qsizetype>(text.size()));
}

void TJSONTrue::WriteTo(TJSONWriter& AWriter) const {
  AWriter.Append("true", 4);
}
void TJSONFalse::WriteTo(TJSONWriter& AWriter) const {
  AWriter.Append("false", 5);
}
void TJSONNull::WriteTo(TJSONWriter& AWriter) const {
  AWriter.Append("null", 4);
}

// ---------------------------------------------------------------------------
// Pair

TJSONPair::TJSONPair(std::unique_ptr<TJSONString> AName, std::unique_ptr<TJSONValue> AValue)
    : FName(AName ? AName->Value() : QString()), FJsonValue(std::move(AValue)) {}

TJSONPair::TJSONPair(QString AName, std::unique_ptr<TJSONValue> AValue)
    : FName(std::move(AName)), FJsonValue(std::move(AValue)) {}

TJSONPair::TJSONPair(const char* AName, size_t ALength, bool AAscii, std::unique_ptr<TJSONValue> AValue)
    : FNameKind(AAscii ? cNameAscii : cNameUtf8),
      FNameLength(static_cast<uint8_t>(ALength)),
      FJsonValue(std::move(AValue)) {
  CopyShort(FNameBytes, AName, ALength);
}

TJSONPair::TJSONPair(TJSONPair&& AOther) noexcept
    : FNameNode(std::move(AOther.FNameNode)), FJsonValue(std::move(AOther.FJsonValue)) {
  MoveNameFrom(AOther);
}

TJSONPair& TJSONPair::operator=(TJSONPair&& AOther) noexcept {
  if (this != &AOther) {
    if (FJsonValue && !FJsonValue->GetOwned()) (void)FJsonValue.release();
    DestroyName();
    MoveNameFrom(AOther);
    FNameNode = std::move(AOther.FNameNode);
    FJsonValue = std::move(AOther.FJsonValue);
  }
  return *this;
}

TJSONPair::~TJSONPair() {
  if (FJsonValue && !FJsonValue->GetOwned()) (void)FJsonValue.release();
  DestroyName();
}

// The name storage here is not alive yet (or no longer).
// The whole storage is copied as it stands (a QString may be moved so), and
// the other's text left empty.
void TJSONPair::MoveNameFrom(TJSONPair& AOther) noexcept {
  static_assert(sizeof(FNameBytes) == sizeof(QString) && QTypeInfo<QString>::isRelocatable);
  FNameKind = AOther.FNameKind;
  FNameLength = AOther.FNameLength;
  std::memcpy(static_cast<void*>(FNameBytes), static_cast<const void*>(AOther.FNameBytes), sizeof(FNameBytes));
  if (FNameKind == cNameText) new (&AOther.FName) QString();
}

void TJSONPair::DestroyName() noexcept {
  if (FNameKind == cNameText) FName.~QString();
}

QString TJSONPair::Name() const {
  if (FNameNode) return FNameNode->Value();
  switch (FNameKind) {
    case cNameAscii:
      return QString::fromLatin1(FNameBytes, FNameLength);
    case cNameUtf8:
      return QString::fromUtf8(FNameBytes, FNameLength);
    default:
      return FName;
  }
}

bool TJSONPair::HasName(const QString& APairName) const {
  if (FNameNode) return FNameNode->Value() == APairName;
  switch (FNameKind) {
    case cNameAscii:
      return APairName == QLatin1String(FNameBytes, FNameLength);
    case cNameUtf8:
      return APairName == QString::fromUtf8(FNameBytes, FNameLength);
    default:
      return FName == APairName;
  }
}

TJSONString* TJSONPair::JsonString() const {
  if (!FNameNode) FNameNode = std::make_unique<TJSONString>(Name());
  return FNameNode.get();
}

void TJSONPair::SetJsonValue(std::unique_ptr<TJSONValue> AValue) {
  if (FJsonValue && !FJsonValue->GetOwned()) (void)FJsonValue.release();
  FJsonValue = std::move(AValue);
}

qsizetype TJSONPair::EstimatedByteSize() const {
  // Bytes in place are no fewer than the name's UTF-16 units.
  const qsizetype units = FNameNode || FNameKind == cNameText ? Name().size() : FNameLength;
  return 2 + 6 * units + 1 + (FJsonValue ? FJsonValue->EstimatedByteSize() : 4);
}

std::unique_ptr<TJSONAncestor> TJSONPair::Clone() const {
  std::unique_ptr<TJSONValue> value;
  if (FJsonValue) value.reset(static_cast<TJSONValue*>(FJsonValue->Clone().release()));
  if (FNameNode || FNameKind == cNameText) return std::make_unique<TJSONPair>(Name(), std::move(value));
  return std::unique_ptr<TJSONPair>(new TJSONPair(FNameBytes, FNameLength, FNameKind == cNameAscii, std::move(value)));
}

void TJSONPair::WriteTo(TJSONWriter& AWriter) const {
  if (!FNameNode && FNameKind == cNameAscii) {
    // Plain ASCII without "/": written as it stands.
    AWriter.Append('"');
    AWriter.Append(FNameBytes, FNameLength);
    AWriter.Append('"');
  } else {
    AWriter.AppendString(Name());
  }
  AWriter.Append(':');
  if (FJsonValue)
    FJsonValue->WriteTo(AWriter);
  else
    AWriter.Append("null", 4);
}

// ---------------------------------------------------------------------------
// Object

TJSONObject::~TJSONObject() {
  TBatchedRelease batch;
  // Freeing waits on memory: the values a few pairs ahead are fetched meanwhile.
  const size_t count = FMembers.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + cFreeAhead < count) __builtin_prefetch(FMembers[i + cFreeAhead].JsonValue());
    FMembers[i].SetJsonValue(nullptr);
  }
  TJSONPairList().swap(FMembers);
}

TJSONPair* TJSONObject::Get(int AIndex) const {
  return AIndex >= 0 && AIndex < Size() ? const_cast<TJSONPair*>(&FMembers[static_cast<size_t>(AIndex)]) : nullptr;
}

TJSONPair* TJSONObject::Get(const QString& APairName) const {
  for (const TJSONPair& pair : FMembers)
    if (pair.HasName(APairName)) return const_cast<TJSONPair*>(&pair);
  return nullptr;
}

TJSONValue* TJSONObject::GetValue(const QString& APairName) const {
  const TJSONPair* pair = Get(APairName);
  return pair ? pair->JsonValue() : nullptr;
}

std::unique_ptr<TJSONPair> TJSONObject::RemovePair(const QString& APairName) {
  for (auto it = FMembers.begin(); it != FMembers.end(); ++it) {
    if (it->HasName(APairName)) {
      auto result = std::make_unique<TJSONPair>(std::move(*it));
      FMembers.erase(it);
      return result;
    }
  }
  return nullptr;
}

TJSONObject* TJSONObject::AddPair(std::unique_ptr<TJSONPair> APair) {
  if (APair && !APair->Name().isEmpty() && APair->JsonValue()) FMembers.push_back(std::move(*APair));
  return this;
}

TJSONObject* TJSONObject::AddPair(std::unique_ptr<TJSONString> AName, std::unique_ptr<TJSONValue> AValue) {
  if (AName && AValue) AddPair(std::make_unique<TJSONPair>(std::move(AName), std::move(AValue)));
  return this;
}

TJSONObject* TJSONObject::AddPair(const QString& AName, std::unique_ptr<TJSONValue> AValue) {
  if (!AName.isEmpty() && AValue) FMembers.emplace_back(AName, std::move(AValue));
  return this;
}

TJSONObject* TJSONObject::AddPair(const QString& AName, const QString& AValue) {
  if (!AValue.isEmpty()) AddPair(AName, std::make_unique<TJSONString>(AValue));
  return this;
}

void TJSONObject::StoreString(const QString& AKey, const QString& AValue) {
  AddPair(AKey, AValue);
}

void TJSONObject::StoreInteger(const QString& AKey, int64_t AValue) {
  AddPair(AKey, std::make_unique<TJSONNumber>(AValue));
}

void TJSONObject::StoreFloat(const QString& AKey, double AValue) {
  if (std::isfinite(AValue))
    AddPair(AKey, std::make_unique<TJSONNumber>(AValue));
  else
    AddPair(AKey, std::make_unique<TJSONNull>());
}

void TJSONObject::StoreBoolean(const QString& AKey, bool AValue) {
  if (AValue)
    AddPair(AKey, std::make_unique<TJSONTrue>());
  else
    AddPair(AKey, std::make_unique<TJSONFalse>());
}

void TJSONObject::StoreColor(const QString& AKey, uint32_t AValue) {
  AddPair(AKey, std::make_unique<TJSONString>(JSONColorToText(AValue)));
}

TJSONObject* TJSONObject::ExtractObject(const QString& AKey) const {
  return dynamic_cast<TJSONObject*>(GetValue(AKey));
}

TJSONArray* TJSONObject::ExtractArray(const QString& AKey) const {
  return dynamic_cast<TJSONArray*>(GetValue(AKey));
}

QString TJSONObject::ExtractString(const QString& AKey, const QString& APath) const {
  const TJSONObject* target = this;
  if (!APath.trimmed().isEmpty()) target = dynamic_cast<const TJSONObject*>(DelveIntoPath(APath));
  if (!target) return QString();
  const TJSONValue* value = target->GetValue(AKey);
  return value ? value->Value() : QString();
}

int32_t TJSONObject::ExtractInteger(const QString& AKey, int32_t ADefault) const {
  const TJSONValue* value = GetValue(AKey);
  if (!value) return ADefault;
  return StrToInt(value->Value());
}

double TJSONObject::ExtractFloat(const QString& AKey, double ADefault) const {
  const TJSONValue* value = GetValue(AKey);
  if (!value) return ADefault;
  if (const auto* number = dynamic_cast<const TJSONNumber*>(value)) return number->AsDouble();
  return StrToFloat(value->Value(), PointSettings());
}

bool TJSONObject::ExtractBoolean(const QString& AKey) const {
  const TJSONValue* value = GetValue(AKey);
  if (!value) return false;
  if (dynamic_cast<const TJSONTrue*>(value)) return true;
  if (dynamic_cast<const TJSONFalse*>(value)) return false;
  if (const auto* number = dynamic_cast<const TJSONNumber*>(value)) {
    // Any non-zero integer, however long its text.
    int64_t integer = 0;
    if (number->TryAsInt64(integer)) return integer != 0;
    const double d = number->AsDouble();
    if (std::isinf(d)) return true;
    return d != 0 && std::floor(d) == d;
  }
  const QString text = value->Value();
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  return StrToInt64Def(text, 0) != 0;
}

uint32_t TJSONObject::ExtractColor(const QString& AKey) const {
  const TJSONValue* value = GetValue(AKey);
  return value ? JSONTextToColor(value->Value()) : 0;
}

TJSONValue* TJSONObject::DelveIntoPath(const QString& APath) const {
  TJSONValue* current = const_cast<TJSONObject*>(this);
  for (const QString& name : SplitPath(APath)) {
    const auto* object = dynamic_cast<const TJSONObject*>(current);
    if (!object) return nullptr;
    current = object->GetValue(name);
    if (!current) return nullptr;
  }
  return current;
}

qsizetype TJSONObject::EstimatedByteSize() const {
  qsizetype result = 2;
  for (const TJSONPair& pair : FMembers) result += pair.EstimatedByteSize() + 1;
  return result;
}

std::unique_ptr<TJSONAncestor> TJSONObject::Clone() const {
  auto result = std::make_unique<TJSONObject>();
  result->FMembers.reserve(FMembers.size());
  for (const TJSONPair& pair : FMembers) result->FMembers.push_back(std::move(*CloneJSON(pair)));
  return result;
}

void TJSONObject::WriteTo(TJSONWriter& AWriter) const {
  AWriter.Append('{');
  bool first = true;
  for (const TJSONPair& pair : FMembers) {
    if (!first) AWriter.Append(',');
    first = false;
    pair.WriteTo(AWriter);
  }
  AWriter.Append('}');
}

// ---------------------------------------------------------------------------
// Array

TJSONArray::~TJSONArray() {
  TBatchedRelease batch;
  const size_t count = FElements.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + cFreeAhead < count) __builtin_prefetch(FElements[i + cFreeAhead].get());
    std::unique_ptr<TJSONValue>& element = FElements[i];
    if (element && !element->GetOwned())
      (void)element.release();
    else
      element.reset();
  }
  TJSONElementList().swap(FElements);
}

TJSONValue* TJSONArray::Get(int AIndex) const {
  return AIndex >= 0 && AIndex < Size() ? FElements[static_cast<size_t>(AIndex)].get() : nullptr;
}

std::unique_ptr<TJSONValue> TJSONArray::Remove(int AIndex) {
  if (AIndex < 0 || AIndex >= Size()) return nullptr;
  std::unique_ptr<TJSONValue> result = std::move(FElements[static_cast<size_t>(AIndex)]);
  FElements.erase(FElements.begin() + AIndex);
  return result;
}

TJSONArray* TJSONArray::AddElement(std::unique_ptr<TJSONValue> AElement) {
  if (AElement) FElements.push_back(std::move(AElement));
  return this;
}

TJSONArray* TJSONArray::Add(const QString& AValue) {
  return AddElement(std::make_unique<TJSONString>(AValue));
}

TJSONArray* TJSONArray::Add(double AValue) {
  if (!std::isfinite(AValue)) return AddElement(std::make_unique<TJSONNull>());
  return AddElement(std::make_unique<TJSONNumber>(AValue));
}

TJSONArray* TJSONArray::Add(bool AValue) {
  if (AValue) return AddElement(std::make_unique<TJSONTrue>());
  return AddElement(std::make_unique<TJSONFalse>());
}

TJSONArray* TJSONArray::Add(std::unique_ptr<TJSONObject> AValue) {
  if (!AValue) return AddElement(std::make_unique<TJSONNull>());
  return AddElement(std::move(AValue));
}

TJSONArray* TJSONArray::Add(std::unique_ptr<TJSONArray> AValue) {
  return AddElement(std::move(AValue));
}

qsizetype TJSONArray::EstimatedByteSize() const {
  qsizetype result = 2;
  for (const auto& element : FElements) result += element->EstimatedByteSize() + 1;
  return result;
}

std::unique_ptr<TJSONAncestor> TJSONArray::Clone() const {
  auto result = std::make_unique<TJSONArray>();
  result->FElements.reserve(FElements.size());
  for (const auto& element : FElements)
    result->FElements.emplace_back(static_cast<TJSONValue*>(element->Clone().release()));
  return result;
}

void TJSONArray::WriteTo(TJSONWriter& AWriter) const {
  AWriter.Append('[');
  bool first = true;
  for (const auto& element : FElements) {
    if (!first) AWriter.Append(',');
    first = false;
    element->WriteTo(AWriter);
  }
  AWriter.Append(']');
}

// ---------------------------------------------------------------------------
// Parser

namespace {

// The parser's work lists, kept by the thread between documents: a change
// log parses one small document per record, and each would otherwise grow
// its lists from nothing.
struct TParseStacks {
  static constexpr size_t cKeptCapacity = 4096;
  std::vector<TJSONPair> Pairs;
  std::vector<std::unique_ptr<TJSONValue>> Elements;
  bool Busy = false;

  // Empty again, and no larger than a usual document needs.
  void Release() {
    Pairs.clear();
    Elements.clear();
    if (Pairs.capacity() > cKeptCapacity) std::vector<TJSONPair>().swap(Pairs);
    if (Elements.capacity() > cKeptCapacity) std::vector<std::unique_ptr<TJSONValue>>().swap(Elements);
    Busy = false;
  }
};

// Plain data, so that a parse while the thread's objects go finds it closed.
struct TParseStacksHolder {
  TParseStacks* Stacks;
  bool Closed;
};
thread_local TParseStacksHolder tParseStacks{};

struct TParseStacksCloser {
  ~TParseStacksCloser() {
    delete tParseStacks.Stacks;
    tParseStacks.Stacks = nullptr;
    tParseStacks.Closed = true;
  }
};
thread_local TParseStacksCloser tParseStacksCloser;

}  // namespace

// Strict RFC 8259 over UTF-8 bytes; any deviation fails the whole parse.
class TJSONParser {
 public:
  TJSONParser(const char* AData, qsizetype ASize)
      : FPos(reinterpret_cast<const unsigned char*>(AData)), FEnd(FPos + ASize) {
    // A table in proportion to the text; a small document has too few
    // repeated texts to pay for one.
    if (ASize >= cMinInternedDocument) {
      size_t count = 16;
      while (count < cMaxInternSlots && count * 32 < static_cast<size_t>(ASize)) count *= 2;
      FInterned.resize(count);
    }
    TParseStacksHolder& holder = tParseStacks;
    if (!holder.Closed && !holder.Stacks) {
      (void)&tParseStacksCloser;  // made now, so that it frees the lists when the thread ends
      holder.Stacks = new TParseStacks;
    }
    if (holder.Stacks && !holder.Stacks->Busy) {
      FStacks = holder.Stacks;
    } else {
      FOwnStacks = std::make_unique<TParseStacks>();
      FStacks = FOwnStacks.get();
    }
    FStacks->Busy = true;
  }
  TJSONParser(const TJSONParser&) = delete;
  TJSONParser& operator=(const TJSONParser&) = delete;
  ~TJSONParser() { FStacks->Release(); }

  std::unique_ptr<TJSONValue> ParseDocument() {
    SkipBlanks();
    std::unique_ptr<TJSONValue> result = ParseValue();
    if (!result) return nullptr;
    // Blanks may follow an object or an array, nothing may follow anything else.
    if (dynamic_cast<TJSONObject*>(result.get()) || dynamic_cast<TJSONArray*>(result.get())) SkipBlanks();
    if (FPos != FEnd) return nullptr;
    return result;
  }

 private:
  // Deep enough for any document of ours, shallow enough for a worker's stack.
  static constexpr int cMaxDepth = 512;

  void SkipBlanks() {
    while (FPos != FEnd && (*FPos == ' ' || *FPos == '\t' || *FPos == '\n' || *FPos == '\r')) ++FPos;
  }

  bool TakeLiteral(const char* AText, size_t ALength) {
    if (static_cast<size_t>(FEnd - FPos) < ALength || std::memcmp(FPos, AText, ALength) != 0) return false;
    FPos += ALength;
    return true;
  }

  std::unique_ptr<TJSONValue> ParseValue() {
    if (FPos == FEnd) return nullptr;
    switch (*FPos) {
      case '{':
        return ParseObject();
      case '[':
        return ParseArray();
      case '"': {
        const unsigned char* start = FPos + 1;
        uint8_t flags = 0;
        if (!ScanString(start, FPos, flags)) return nullptr;
        const size_t length = static_cast<size_t>(FPos++ - start);
        return TJSONString::FromJSONText(reinterpret_cast<const char*>(start), length, flags);
      }
      case 't':
        if (TakeLiteral("true", 4)) return std::make_unique<TJSONTrue>();
        return nullptr;
      case 'f':
        if (TakeLiteral("false", 5)) return std::make_unique<TJSONFalse>();
        return nullptr;
      case 'n':
        if (TakeLiteral("null", 4)) return std::make_unique<TJSONNull>();
        return nullptr;
      default:
        return ParseNumber();
    }
  }

  std::unique_ptr<TJSONValue> ParseNumber() {
    const unsigned char* start = FPos;
    const unsigned char* end = ScanNumber(FPos, FEnd);
    if (!end) return nullptr;
    FPos = end;
    std::unique_ptr<TJSONNumber> result(new TJSONNumber());
    result->SetNumberText(std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start)));
    return result;
  }

  // Members and elements gather on parser-wide stacks and move into their
  // container at its end, so each container allocates its storage once.
  std::unique_ptr<TJSONValue> ParseObject() {
    if (++FDepth > cMaxDepth) return nullptr;
    ++FPos;  // {
    auto result = std::make_unique<TJSONObject>();
    SkipBlanks();
    if (FPos != FEnd && *FPos == '}') {
      ++FPos;
      --FDepth;
      return result;
    }
    std::vector<TJSONPair>& pairs = FStacks->Pairs;
    const size_t mark = pairs.size();
    for (;;) {
      if (FPos == FEnd || *FPos != '"') return nullptr;
      const unsigned char* name = FPos + 1;
      uint8_t nameFlags = 0;
      if (!ScanString(name, FPos, nameFlags)) return nullptr;
      const size_t nameLength = static_cast<size_t>(FPos++ - name);
      SkipBlanks();
      if (FPos == FEnd || *FPos != ':') return nullptr;
      ++FPos;
      SkipBlanks();
      std::unique_ptr<TJSONValue> value = ParseValue();
      if (!value) return nullptr;
      if (!(nameFlags & cJSONEscaped) && nameLength <= TJSONPair::cNameBytes) {
        // A short name without escapes stays UTF-8 in the pair, made in place:
        // reading back a pair just written in pieces would stall.
        TJSONPair& pair = pairs.emplace_back(QString(), std::move(value));
        pair.DestroyName();
        pair.FNameKind = (nameFlags & cJSONAsWritten) ? TJSONPair::cNameAscii : TJSONPair::cNameUtf8;
        pair.FNameLength = static_cast<uint8_t>(nameLength);
        if (FEnd - name >= static_cast<std::ptrdiff_t>(TJSONPair::cNameBytes))
          std::memcpy(pair.FNameBytes, name, TJSONPair::cNameBytes);
        else
          CopyShort(pair.FNameBytes, reinterpret_cast<const char*>(name), nameLength);
      } else {
        pairs.emplace_back(NameText(name, static_cast<qsizetype>(nameLength), nameFlags), std::move(value));
      }
      SkipBlanks();
      if (FPos == FEnd) return nullptr;
      if (*FPos == ',') {
        ++FPos;
        SkipBlanks();
        continue;
      }
      if (*FPos != '}') return nullptr;
      ++FPos;
      --FDepth;
      result->FMembers.reserve(pairs.size() - mark);
      for (size_t i = mark; i < pairs.size(); ++i) result->FMembers.push_back(std::move(pairs[i]));
      pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(mark), pairs.end());
      return result;
    }
  }

  std::unique_ptr<TJSONValue> ParseArray() {
    if (++FDepth > cMaxDepth) return nullptr;
    ++FPos;  // [
    auto result = std::make_unique<TJSONArray>();
    SkipBlanks();
    if (FPos != FEnd && *FPos == ']') {
      ++FPos;
      --FDepth;
      return result;
    }
    std::vector<std::unique_ptr<TJSONValue>>& elements = FStacks->Elements;
    const size_t mark = elements.size();
    for (;;) {
      std::unique_ptr<TJSONValue> value = ParseValue();
      if (!value) return nullptr;
      elements.push_back(std::move(value));
      SkipBlanks();
      if (FPos == FEnd) return nullptr;
      if (*FPos == ',') {
        ++FPos;
        SkipBlanks();
        continue;
      }
      if (*FPos != ']') return nullptr;
      ++FPos;
      --FDepth;
      result->FElements.reserve(elements.size() - mark);
      for (size_t i = mark; i < elements.size(); ++i) result->FElements.push_back(std::move(elements[i]));
      elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(mark), elements.end());
      return result;
    }
  }

  // Long or escaped names repeat a lot in large documents as well: equal ones share one string.
  QString NameText(const unsigned char* AStart, qsizetype ALength, uint8_t AFlags) {
    TInterned* slot = Slot(AStart, ALength);
    if (slot && slot->Start) return slot->Text;
    QString text = DecodeJSONText(reinterpret_cast<const char*>(AStart), ALength, AFlags);
    if (slot) *slot = {AStart, ALength, text};
    return text;
  }

  // The first byte from AFrom on that ends a run of plain ASCII: a quote, a
  // backslash, a slash, a control character or a byte outside ASCII; FEnd if none.
  const unsigned char* PlainRunEnd(const unsigned char* AFrom) const {
    const unsigned char* p = AFrom;
#if defined(__SSE2__)
    while (FEnd - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Signed bytes: those outside ASCII are negative, so below 0x20 too.
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8('/'))),
                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      const int mask = _mm_movemask_epi8(special);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
#endif
    while (p != FEnd && *p != '"' && *p != '\\' && *p != '/' && *p >= 0x20 && *p < 0x80) ++p;
    return p;
  }

  // Checks a string body from AStart (after the opening quote) and finds its
  // closing quote (AEnd); AFlags tell what the body holds. The text itself is
  // made only when asked for.
  bool ScanString(const unsigned char* AStart, const unsigned char*& AEnd, uint8_t& AFlags) const {
    uint8_t flags = cJSONKept | cJSONAsWritten | cJSONAsWrittenRaw;
    const unsigned char* p = AStart;
    for (;;) {
      p = PlainRunEnd(p);
      if (p == FEnd) return false;
      const unsigned char c = *p;
      if (c == '"') break;
      if (c == '/') {
        flags &= ~(cJSONAsWritten | cJSONAsWrittenRaw);  // the writers escape it
        ++p;
        continue;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        flags |= cJSONEscaped;
        if (FEnd - p < 2) return false;
        const unsigned char letter = p[1];
        if (letter != 'u') {
          if (cUnescapes.Units[letter] == 0) return false;
          p += 2;
          continue;
        }
        // Escapes come in runs (a word of Cyrillic): the run is taken at once.
        // The writers use this escape, with upper-case digits, for controls
        // without a letter of their own and (the ASCII one) for everything
        // outside ASCII.
        do {
          if (FEnd - p < 6) return false;
          int d0 = cUpperHexValues.Values[p[2]], d1 = cUpperHexValues.Values[p[3]];
          int d2 = cUpperHexValues.Values[p[4]], d3 = cUpperHexValues.Values[p[5]];
          if ((d0 | d1 | d2 | d3) < 0) {
            d0 = cHexValues.Values[p[2]], d1 = cHexValues.Values[p[3]];
            d2 = cHexValues.Values[p[4]], d3 = cHexValues.Values[p[5]];
            if ((d0 | d1 | d2 | d3) < 0) return false;
            flags &= ~(cJSONAsWritten | cJSONAsWrittenRaw);
          }
          const int unit = (d0 << 12) | (d1 << 8) | (d2 << 4) | d3;
          if (unit >= 0x80)
            flags &= ~cJSONAsWrittenRaw;
          else if (cEscapes.Codes[unit] != 'u')
            flags &= ~(cJSONAsWritten | cJSONAsWrittenRaw);
          p += 6;
        } while (FEnd - p >= 2 && p[0] == '\\' && p[1] == 'u');
        continue;
      }
      if (c >= 0xC2 && c <= 0xDF) {
        // Two-byte sequences (Cyrillic) come in words among blanks and ASCII
        // signs: the run is taken here, a byte class at a time.
        flags = static_cast<uint8_t>((flags | cJSONNonAscii) & ~cJSONAsWritten);
        for (;;) {
          const uint8_t kind = cByteKinds.Kinds[*p];
          if (kind == cTwoByteLead) {
            if (FEnd - p < 2 || (p[1] & 0xC0) != 0x80) return false;
            p += 2;
          } else if (kind == cPlainByte) {
            ++p;
          } else {
            break;
          }
          if (p == FEnd) return false;
        }
        continue;
      }
      // UTF-8 sequence, strictly: no overlong forms, no surrogates, at most U+10FFFF.
      char32_t cp;
      int extra;
      char32_t minimum;
      if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F, extra = 1, minimum = 0x80;
      } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F, extra = 2, minimum = 0x800;
      } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07, extra = 3, minimum = 0x10000;
      } else {
        return false;
      }
      if (FEnd - p <= extra) return false;
      for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (p[i] & 0x3F);
      }
      if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      flags = static_cast<uint8_t>((flags | cJSONNonAscii) & ~cJSONAsWritten);
      p += extra + 1;
    }
    AEnd = p;
    AFlags = flags;
    return true;
  }

  static constexpr qsizetype cMaxInternedLength = 40;
  static constexpr qsizetype cMinInternedDocument = 512;
  static constexpr size_t cMaxInternSlots = 4096;

  // A text seen before: its bytes stay in the input, so a slot costs no copy.
  struct TInterned {
    const unsigned char* Start = nullptr;
    qsizetype Length = 0;
    QString Text;
  };

  // The slot for these bytes: a hit has Start set, a miss is cleared for the
  // caller to fill; none for texts too long to share.
  TInterned* Slot(const unsigned char* AStart, qsizetype ALength) {
    if (ALength > cMaxInternedLength || FInterned.empty()) return nullptr;
    // Eight bytes per step: names are hashed for every pair of a document.
    constexpr uint64_t cMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = static_cast<uint64_t>(ALength) * cMultiplier;
    const unsigned char* p = AStart;
    qsizetype left = ALength;
    for (; left >= 8; p += 8, left -= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      hash = (hash ^ word) * cMultiplier;
      hash ^= hash >> 29;
    }
    uint64_t tail = 0;
    for (qsizetype i = 0; i < left; ++i) tail |= static_cast<uint64_t>(p[i]) << (8 * i);
    hash = (hash ^ tail) * cMultiplier;
    hash ^= hash >> 32;
    TInterned& slot = FInterned[hash & (FInterned.size() - 1)];
    if (slot.Start && slot.Length == ALength && std::memcmp(slot.Start, AStart, static_cast<size_t>(ALength)) == 0)
      return &slot;
    slot.Start = nullptr;
    return &slot;
  }

  const unsigned char* FPos;
  const unsigned char* FEnd;
  int FDepth = 0;
  std::vector<TInterned> FInterned;  // a power of two in size, or none
  TParseStacks* FStacks;             // the thread's, or FOwnStacks for a parse inside a parse
  std::unique_ptr<TParseStacks> FOwnStacks;
};

std::unique_ptr<TJSONValue> TJSONObject::ParseJSONValue(const QString& AData) {
  const QByteArray bytes = AData.toUtf8();
  return ParseJSONValue(bytes);
}

std::unique_ptr<TJSONValue> TJSONObject::ParseJSONValue(const QByteArray& AData, qsizetype AOffset, qsizetype ACount,
                                                        bool AIsUTF8) {
  if (AOffset < 0 || AOffset > AData.size()) return nullptr;
  const qsizetype available = AData.size() - AOffset;
  const qsizetype count = ACount < 0 ? available : std::min(ACount, available);
  try {
    if (!AIsUTF8) {
      const QByteArray utf8 = DecodeWin1251(AData.mid(AOffset, count)).toUtf8();
      return TJSONParser(utf8.constData(), utf8.size()).ParseDocument();
    }
    return TJSONParser(AData.constData() + AOffset, count).ParseDocument();
  } catch (const std::exception&) {
    return nullptr;  // out of memory on a hostile text
  }
}

std::unique_ptr<TJSONObject> TJSONObject::LoadFromText(const QString& AText, const QString& APath) {
  try {
    std::unique_ptr<TJSONValue> root = ParseJSONValue(AText);
    auto* object = dynamic_cast<TJSONObject*>(root.get());
    if (!object) return nullptr;
    const QStringList names = SplitPath(APath.trimmed());
    if (names.isEmpty()) {
      (void)root.release();
      return std::unique_ptr<TJSONObject>(object);
    }
    // The object reached is taken out of its parent, so the rest can go.
    TJSONObject* parent = object;
    for (qsizetype i = 0; i < names.size(); ++i) {
      TJSONPair* pair = parent->Get(names[i]);
      if (!pair) return nullptr;
      auto* next = dynamic_cast<TJSONObject*>(pair->JsonValue());
      if (!next) return nullptr;
      if (i + 1 == names.size()) {
        std::unique_ptr<TJSONValue> taken = pair->TakeJsonValue();
        (void)taken.release();
        return std::unique_ptr<TJSONObject>(next);
      }
      parent = next;
    }
    return nullptr;
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<TJSONObject> TJSONObject::LoadFromUTF8File(const QString& AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, file.errorString()));
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  if (!IsValidUtf8(bytes)) return LoadFromText(QString::fromUtf8(bytes));
  std::unique_ptr<TJSONValue> root = ParseJSONValue(bytes);
  if (!dynamic_cast<TJSONObject*>(root.get())) return nullptr;
  return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(root.release()));
}

void TJSONObject::SaveToUTF8File(const QString& AFileName) const {
  QSaveFile file(AFileName);
  const QByteArray bytes = ToJSONBytes();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
}
