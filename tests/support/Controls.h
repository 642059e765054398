// SPDX-License-Identifier: MIT
// A window's controls as a test reaches them: by name. Every control's objectName is the name it has in
// its window (Button3, DBEdit5, PageControl1), which is how the window's behaviour is traced.
#pragma once

#include <stdexcept>
#include <string>

#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QTest>
#include <QWidget>

namespace testsupport {

/// The control of class W named `name` inside `window`; never nullptr. Controls of another window that
/// `window` owns (the main window owns the add dialogs, which have a Button1 too) are not its own and are
/// passed over. A control that is not there, is of another class or is there twice throws
/// std::logic_error naming it, so that the test stops there and says why.
template <class W>
W* control(const QObject& window, const char* name) {
  const auto* asWidget = qobject_cast<const QWidget*>(&window);
  W* own = nullptr;
  for (W* found : window.findChildren<W*>(QString::fromLatin1(name))) {
    if (asWidget != nullptr && found->window() != asWidget) continue;
    if (own != nullptr)
      throw std::logic_error(std::string("two controls named ") + name + " in " +
                             window.objectName().toStdString());
    own = found;
  }
  if (own == nullptr)
    throw std::logic_error(std::string("no ") + W::staticMetaObject.className() + " named " + name + " in " +
                           window.objectName().toStdString());
  return own;
}

/// Types `text` into `widget` key by key, as a keyboard sends each character, letters beyond ASCII included
/// (QTest::keyClicks knows ASCII only).
inline void typeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(widget, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

/// Types a registration number and a password into the login dialog `login` as a user does.
inline void typeLogIn(QWidget& login, const QString& registration, const QString& password) {
  QTest::keyClicks(control<QLineEdit>(login, "Edit1"), registration);
  QTest::keyClicks(control<QLineEdit>(login, "Edit2"), password);
}

}  // namespace testsupport
