// SPDX-License-Identifier: MIT
// What the certificate tests share: a logged-in main window on a server shared by the suite, and the
// record driven the way the new-certificate command drives it.
#pragma once

#include <memory>
#include <string>

#include <QString>

#include "forms/MainU.h"
#include "tests/forms/Harness.h"
#include "tests/support/ServerProcess.h"

namespace formstest {

constexpr int kArabic = 0;
constexpr int kEnglish = 1;

/// One origin-server for the whole suite (each test gets a fresh main window and application object).
class CertificateTest : public ShellTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static testsupport::ServerProcess& server();

  /// A main window logged in as the demo company, showing the sheet of `language`.
  std::unique_ptr<TfrmMain> logIn(int language);
  /// A main window after a failed login (nobody logged in).
  std::unique_ptr<TfrmMain> openWithoutLogin(int language);

 private:
  static std::unique_ptr<testsupport::ServerProcess> server_;
};

/// Shows the main window and waits until it is the active window (the keyboard goes to it).
void showActive(TfrmMain& frm);
/// Opens the eight lists of the session's language, the company lists with the session's OrgID.
void openSheetLists(TfrmMain& frm);
/// Reopens the record without a stored certificate (KARVENID -1) and inserts a new one.
void startCertificate(TfrmMain& frm);
/// Opens the stored certificate `karvenId` of the session's company in the record (viewing).
void openCertificate(TfrmMain& frm, int karvenId);
/// Fills every sheet field of a new certificate: invoice, producer, importer, transport and four lines.
void fillCertificate(TfrmMain& frm);
/// Posts and applies the record; returns the number the server gave the new certificate.
int storeCertificate(TfrmMain& frm);

/// Times the server answered an open of `provider` so far, counting every request `frm` has made.
int opensOf(TfrmMain& frm, const testsupport::ServerProcess& server, const std::string& provider);

/// The session's sheet.
QWidget& sheetOf(TfrmMain& frm);

}  // namespace formstest
