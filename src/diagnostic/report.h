// The diagnostics report: the XML document of an item tree, its exact text and its file.
#pragma once

#include <QByteArray>
#include <QString>

class CDiagItem;
class QDomDocument;

namespace diag {

// The document: the XML declaration as a processing instruction, ROOT, and below it the
// elements of `root` and its descendants.
QDomDocument buildReport(const CDiagItem& root);

// The document's text in UTF-8, one blank of indent per level, every element on its own line,
// childless elements self-closed; attribute values escape &, <, >, " and line breaks.
QByteArray serializeReport(const QDomDocument& document);

// Writes the report of `root` to `path` through a temporary file that replaces it only when
// every byte was written; false otherwise, also when `path` is a symbolic link.
bool saveReport(const CDiagItem& root, const QString& path);

// "qvsver.dat" in the working folder: at most 128 bytes, up to the first NUL, as Latin-1;
// empty when it cannot be read.
QString readProductVersion();

// uname's system name, release, version and machine joined by blanks, at most 299 characters.
QString operatingSystemText();

}  // namespace diag
