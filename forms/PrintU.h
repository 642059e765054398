// SPDX-License-Identifier: MIT
// Printing the open certificate as the printed form: the form's picture drawn in vectors on A4, the values
// in their boxes, a watermark while the certificate is not issued or after it was revoked, and for an
// issued one its number, issue date and the QR code of its verification address. A certificate prints on
// the form of its own language, whatever the session's.
#pragma once

#include <QString>

class QPainter;
class QPrinter;
class QRectF;
class TfrmMain;

namespace print {

/// What the printed page says of the certificate's standing at the chamber.
enum class Mark { Draft, Issued, Revoked };

/// The mark of a certificate in STATUS `status`.
Mark markOf(int status);

/// The certificate's standing as the chamber last told it: its mark and, once issued or revoked, what the
/// page carries of it, as printed. A draft carries nothing.
struct Standing {
  Mark mark = Mark::Draft;
  QString issuedNumber;
  QString issueDate;
  QString decisionDate;
  QString verifyUrl;
  /// The exporter's name in the certificate's language; empty: the session's company name.
  QString exporterName;
};

/// Asks the chamber for the open certificate's current standing. A certificate the chamber has not got
/// (a new one) is a draft without asking, and so is one it no longer holds. Throws what the connection
/// throws.
Standing standingAtChamber(TfrmMain& main);

/// Sets a printer up for a certificate: A4, portrait, high resolution, margins of 10 mm.
void setUpPrinter(QPrinter& printer);

/// Draws the certificate open in `main` on the printer's page (the printer must be set up and not yet
/// painted on), on the form of its language, whose lists must be open (TfrmMain::openSheetLists), marked
/// as `standing` says. Nothing when no certificate is open.
void printCertificate(TfrmMain& main, QPrinter& printer, const Standing& standing);

/// Draws the QR code of `text` (error correction M, a quiet zone of four modules) filling `square`; false
/// when the text cannot be encoded.
bool drawQrCode(QPainter& painter, const QString& text, const QRectF& square);

/// An amount in English words for the total on the English form: "US Dollar One Thousand Two Hundred
/// Five and 50/100 only" (whole cents; the currency's name first, so that it needs no plural).
QString amountInWords(double amount, const QString& currency);

}  // namespace print
