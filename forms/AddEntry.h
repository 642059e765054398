// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>

#include "platform/data/DataSet.h"

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TfrmMain;

// The frame and buttons of the dialogs that ask for one name (item, producer), and their name box.
inline constexpr QRect kNameGroupBox{8, 8, 456, 169};
inline constexpr QRect kNameAddButton{105, 134, 75, 25};
inline constexpr QRect kNameCancelButton{11, 134, 75, 25};
inline constexpr QRect kNameEdit{11, 61, 376, 21};

/// What the add-entry dialogs share: a right-to-left window with only the close box, the frame GroupBox1,
/// the add button Button1 and the cancel button Button2, neither a tab stop nor a default or cancel
/// button (Enter and Escape do nothing special), and the end of a successful add.
class AddEntryDialog : public QDialog {
  Q_OBJECT
 public:
  struct Layout {
    QString title;
    QSize clientSize;
    bool sizeable = false;
    QString groupCaption;
    QRect groupBox;
    QRect addButton;     ///< in the frame
    QRect cancelButton;  ///< in the frame
  };

  /// Centred over `main`, whose session and lists the add reads and reloads.
  AddEntryDialog(TfrmMain& main, const Layout& layout);

  /// Closes the dialog.
  void Button2Click();

 protected:
  TfrmMain& main() const { return main_; }
  void keyPressEvent(QKeyEvent* event) override;

  /// A label named `name` at `geometry` in the frame.
  QLabel* makeLabel(const char* name, const QString& text, const QRect& geometry);
  /// A one-line text box named `name` at `geometry` in the frame.
  QLineEdit* makeEdit(const char* name, const QRect& geometry);
  /// Runs `add` when Button1 is pressed; an error it lets out is shown in the standard error box.
  void onAdd(std::function<void()> add);

  /// Shows `message` and ends the add silently when `text` is empty (nothing left once the characters of
  /// code 32 or below are trimmed at both ends).
  static void requireText(const QString& text, const QString& message);
  /// The list of the session's certificate language: `arabic` or its English twin.
  platform::data::DataSet& sessionList(platform::data::DataSet& arabic,
                                       platform::data::DataSet& english) const;
  /// After the server took the entry: reloads `list` for the session's organisation, says so and closes.
  void finishAdd(platform::data::DataSet& list);

  // Components, for the dialogs built on this one to lay out theirs; each one's objectName is its name.
  QGroupBox* GroupBox1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

 private:
  TfrmMain& main_;
};

/// The add dialogs that ask for one name: the item and the producer dialog.
class NameEntryDialog : public AddEntryDialog {
  Q_OBJECT
 public:
  struct Texts {
    QString title;
    QString groupCaption;
    QString nameLabel;
    QSize clientSize;
    QRect nameLabelGeometry;
  };

  NameEntryDialog(TfrmMain& main, const Texts& texts);

 protected:
  // Components; each one's objectName is its name.
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;  ///< the name to add
};
