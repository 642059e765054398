// SPDX-License-Identifier: MIT
// Printing to a PDF file in tests, and reading it back with poppler's tools.
#pragma once

#include <vector>

#include <gtest/gtest.h>
#include <QPointF>
#include <QPrinter>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "forms/PrintU.h"

namespace testsupport {

/// Sets `printer` up as the program sets its printers up, to write a PDF file at `pdf`.
inline void printToPdf(QPrinter& printer, const QString& pdf) {
  print::setUpPrinter(printer);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
}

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

/// A PDF's text in the form words compare in: Arabic letters in their plain forms (pdftotext gives the
/// shaped ones), without the marks of the reading order, each run of blanks and line breaks one blank.
inline QString comparable(QString text) {
  text = text.normalized(QString::NormalizationForm_KC);
  text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
  return text.simplified();
}

/// A word of a PDF's text and the box it covers, in points from the page's top left.
struct PdfWord {
  QString text;
  QRectF box;
};

/// Every word of a PDF file, where it stands.
inline std::vector<PdfWord> pdfWords(const QString& pdf) {
  const QString page =
      runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  static const QRegularExpression word(QStringLiteral(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  std::vector<PdfWord> words;
  for (auto it = word.globalMatch(page); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
    const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
    words.push_back({m.captured(5), QRectF(topLeft, bottomRight)});
  }
  return words;
}

}  // namespace testsupport
