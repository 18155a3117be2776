#pragma once

// XML files that come from outside (reports, production calendars), read with
// libxml2 under the strictest settings that still read them: no network, no
// entity substitution, no external DTD or entity ever loaded, libxml2's own
// size and depth limits kept, and a cap on the file size. Reports and
// calendars never carry a document type declaration, so one is refused
// before its declarations are even read: entity bombs and external entities
// never get a chance.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct _xmlDoc;
struct _xmlNode;
using TXmlNode = _xmlNode;

enum TXmlLoadResult {
  xlrOk,
  xlrNotAFile,     // missing, a folder, a device
  xlrTooLarge,     // over the size limit
  xlrUnreadable,   // cannot be opened or read
  xlrMalformed,    // not well-formed XML, empty, or no document element
  xlrDocumentType  // carries a document type declaration
};

class TXmlFile {
 public:
  TXmlFile() = default;
  ~TXmlFile();
  TXmlFile(const TXmlFile&) = delete;
  TXmlFile& operator=(const TXmlFile&) = delete;

  TXmlLoadResult Load(const QString& AFileName, qint64 AMaxSize);
  TXmlLoadResult LoadFromMemory(const QByteArray& AContent);

  // The document element; null before a successful load.
  TXmlNode* Root() const;

 private:
  void Clear();
  _xmlDoc* FDocument = nullptr;
};

// The qualified name as written (prefix, ":", local name).
QString XmlQualifiedName(const TXmlNode* ANode);
// The first child element of AParent whose qualified name equals AName with
// only ASCII letters folded; null when there is none.
TXmlNode* XmlFindChild(const TXmlNode* AParent, const QString& AName);
// Follows names separated by "/" from AStart, each step by XmlFindChild;
// null when a step is missing.
TXmlNode* XmlFindPath(const TXmlNode* AStart, const QString& APath);
// The text of the element and its descendants (text and CDATA), blanks
// around it trimmed.
QString XmlNodeText(const TXmlNode* ANode);
// The attribute's value; AFound tells an absent attribute from an empty one.
QString XmlAttribute(const TXmlNode* ANode, const char* AName, bool* AFound = nullptr);
// Whether ANode is an element.
bool XmlIsElement(const TXmlNode* ANode);
// The next sibling element of ANode, or its first child element with AFirstChild.
TXmlNode* XmlNextElement(const TXmlNode* ANode);
TXmlNode* XmlFirstElement(const TXmlNode* AParent);
