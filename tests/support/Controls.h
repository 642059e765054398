// SPDX-License-Identifier: MIT
// A window's controls as a test reaches them: by name. Every control's objectName is the name it has in
// its window (Button3, DBEdit5, PageControl1), which is how the window's behaviour is traced.
#pragma once

#include <stdexcept>
#include <string>

#include <QObject>
#include <QString>

namespace testsupport {

/// The control of class W named `name` inside `window`; never nullptr. A control that is not there, or
/// is of another class, throws std::logic_error naming it, so that the test stops there and says why.
template <class W>
W* control(const QObject& window, const char* name) {
  auto* found = window.findChild<W*>(QString::fromLatin1(name));
  if (found == nullptr)
    throw std::logic_error(std::string("no ") + W::staticMetaObject.className() + " named " + name + " in " +
                           window.objectName().toStdString());
  return found;
}

}  // namespace testsupport
