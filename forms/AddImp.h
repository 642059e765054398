// SPDX-License-Identifier: MIT
#pragma once

#include "forms/AddEntry.h"
#include "platform/data/DataSet.h"
#include "platform/ui/DataSource.h"
#include "server/ServerContract.h"

class QComboBox;
class QListWidget;

/// Adds an importer (name, country, address) to the company's list on the server, then reloads the main
/// window's importer list of the session's language. Building it fetches the country list.
class TfrmAddImp : public AddEntryDialog {
  Q_OBJECT
 public:
  /// Throws what fetching the country list throws.
  explicit TfrmAddImp(TfrmMain& main);
  ~TfrmAddImp() override;

  // Components that reach the server.
  server::ServerMethods SqlServerMethod1;  // AddImp
  platform::data::DataSet CountryPR{"CountryPR"};
  platform::ui::DataSource CountryPRDS{&CountryPR};

  // Event handlers.
  void FormCreate();
  void Button1Click();

 private:
  void createComponents();

  // Components; each one's objectName is its name.
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;  ///< the importer's name
  QLabel* Label3 = nullptr;
  QComboBox* ComboBox1 = nullptr;   ///< the country names
  QListWidget* ListBox1 = nullptr;  ///< hidden: the country ids, item for item
  QLabel* Label2 = nullptr;
  QLineEdit* Edit2 = nullptr;  ///< the importer's address
};

/// The instance created at start-up; nullptr before and after.
extern TfrmAddImp* frmAddImp;
