// SPDX-License-Identifier: MIT
// Printing the open certificate as the printed form: the form's picture drawn in vectors on A4, the values
// in their boxes where the sheet shows them, a watermark while the certificate is not issued or after it
// was revoked, and for an issued one its number, issue date and the QR code of its verification address.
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

/// Sets a printer up for a certificate: A4, portrait, high resolution, margins of 10 mm.
void setUpPrinter(QPrinter& printer);

/// Draws the certificate open in `main` on the printer's page (the printer must be set up and not yet
/// painted on). Nothing when no certificate is open.
void printCertificate(TfrmMain& main, QPrinter& printer);

/// Draws the QR code of `text` (error correction M, a quiet zone of four modules) filling `square`; false
/// when the text cannot be encoded.
bool drawQrCode(QPainter& painter, const QString& text, const QRectF& square);

}  // namespace print
