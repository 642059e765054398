// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTranslator>

namespace platform::ui {

/// The words of the standard buttons as the program's own buttons spell them ("موافق", "الغاء الامر",
/// "نعم", "لا"); empty for another button.
QString standardButtonText(QMessageBox::StandardButton button);

/// The standard buttons' words in Qt's own dialogs: the program's spelling before Qt's catalogue.
class StandardButtonWords : public QTranslator {
 public:
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

/// Qt's own Arabic texts (the standard buttons, the dialogs' built-in words), from the catalogue that is
/// built into the program: the client reads no file for them. The standard buttons read as the program's
/// own buttons do. While installed, the application reads right to left, as the catalogue says; windows
/// that must read left to right set that themselves.
class QtArabicTexts {
 public:
  /// Throws std::runtime_error when the built-in catalogue cannot be read.
  QtArabicTexts();
  ~QtArabicTexts();
  QtArabicTexts(const QtArabicTexts&) = delete;
  QtArabicTexts& operator=(const QtArabicTexts&) = delete;

 private:
  QTranslator translator_;
  StandardButtonWords buttons_;
};

}  // namespace platform::ui
