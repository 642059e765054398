// SPDX-License-Identifier: MIT
// Reading a printed PDF back in tests, with poppler's tools.
#pragma once

#include <gtest/gtest.h>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

/// What a program printed on its standard output; fails the test when it did not end well.
inline QString runTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(60'000)) << program.toStdString();
  EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                   << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

/// How pdftotext lays the text out: as the page shows it, or in the order it was drawn.
enum class PdfLayout { AsOnThePage, AsDrawn };

/// The text of a PDF file.
inline QString pdfText(const QString& pdf, PdfLayout layout = PdfLayout::AsOnThePage) {
  return runTool(QStringLiteral("pdftotext"),
                 {layout == PdfLayout::AsOnThePage ? QStringLiteral("-layout") : QStringLiteral("-raw"), pdf,
                  QStringLiteral("-")});
}

}  // namespace testsupport
