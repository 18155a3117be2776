#pragma once

// A configuration's declarations as text, one line per action, definition,
// field, reaction, enumeration, extension and planned job, for comparison
// with a golden file: identifiers, names, storage names and the order of
// fields are stored data, so any change of them shows there first.

#include <QString>
#include <QStringList>

class TConfiguration;

QStringList DumpConfiguration(const TConfiguration* AConfiguration);

// Compares ALines with the golden file line by line (a failure names the
// first line that differs). With CORVALIS_UPDATE_GOLDEN=1 the file is
// rewritten from ALines first.
void ExpectGoldenText(const QStringList& ALines, const QString& AGoldenFile);
