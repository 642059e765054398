// SPDX-License-Identifier: MIT
#include "platform/ui/Application.h"

#include <stdexcept>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/ui/Bidi.h"
#include "platform/ui/Translation.h"

namespace platform::ui {

namespace {

Application* current = nullptr;

// The error box appends a full stop to a text whose last character's code is above that of the full stop.
constexpr QChar kFullStop = u'.';

constexpr int kExitCode = 0;

QMessageBox::Icon iconOf(BoxKind kind) {
  return kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon;
}

// The buttons speak Arabic with the program's own words, with or without Qt's catalogue.
void setButtonTexts(QMessageBox& box) {
  for (QAbstractButton* button : box.buttons())
    if (const QString text = standardButtonText(box.standardButton(button)); !text.isEmpty())
      button->setText(text);
}

Answer answerOf(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Ok:
      return Answer::Ok;
    default:
      return Answer::Cancel;
  }
}

// The question box reads right to left with its text on the right; message and error boxes keep the
// application's direction and let the text align by its own direction.
void makeRightToLeft(QMessageBox& box) {
  box.setLayoutDirection(Qt::RightToLeft);
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
    label->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
}

}  // namespace

Application::Application() {
  if (current) throw std::logic_error("an application object exists already");
  current = this;
}

Application::~Application() {
  if (current == this) current = nullptr;
}

Application& Application::instance() {
  if (!current) throw std::logic_error("no application object");
  return *current;
}

void Application::setTitle(const QString& title) {
  title_ = title;
}

QString Application::title() const {
  return title_;
}

Answer Application::answer(const BoxRequest& request, QWidget* owner) {
  if (hook_) return hook_->answerBox(request);
  QMessageBox box(iconOf(request.kind), request.caption, request.text, QMessageBox::NoButton, owner);
  if (request.kind == BoxKind::Question) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    makeRightToLeft(box);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  setButtonTexts(box);
  box.exec();
  return answerOf(box.standardButton(box.clickedButton()));
}

void Application::showMessage(const QString& text) {
  if (quitRequested_) return;
  answer({BoxKind::Message, title_, text}, nullptr);
}

Answer Application::askQuestion(QWidget* owner, const QString& text, const QString& caption) {
  if (quitRequested_) return Answer::Cancel;
  return answer({BoxKind::Question, caption, text}, owner);
}

void Application::showError(const QString& text) {
  answer({BoxKind::Error, title_, errorText(text)}, nullptr);
}

void Application::showError(const std::exception& error) {
  showError(describe_ ? describe_(error) : QString::fromUtf8(error.what()));
}

QString Application::errorText(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && isDirectionalMark(text[end - 1])) --end;
  if (end == 0 || text[end - 1] <= kFullStop) return text;
  return QString(text).insert(end, kFullStop);
}

void Application::setErrorDescription(ErrorDescription describe) {
  describe_ = std::move(describe);
}

void Application::setWaiting(bool waiting) {
  waiting_ = waiting;
}

void Application::abort() {
  throw SilentAbort();
}

void Application::guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const SilentAbort&) {
    // The handler showed its own message.
  } catch (const std::exception& error) {
    showError(error);
  }
}

void Application::requestQuit() {
  quitRequested_ = true;
  // Like a quit message: every modal run in progress closes as if cancelled and the main loop ends.
  for (const QPointer<QDialog>& dialog : modalRuns_)
    if (dialog) dialog->done(QDialog::Rejected);
  if (mainLoop_) mainLoop_->exit(kExitCode);
}

bool Application::quitRequested() const {
  return quitRequested_;
}

void Application::announceModal(QDialog& dialog, bool openedByACall) {
  // A dialog that calls the server as it is shown runs its first messages while that call is awaited. A
  // dialog that a call itself opens (the password asked again when the session has ended) is that call's
  // own wait, and is announced at once: waiting for the call would wait for the dialog.
  constexpr int kWaitingRetryMs = 10;
  const bool wait = waiting_ && !openedByACall;
  QTimer::singleShot(wait ? kWaitingRetryMs : 0, &dialog, [this, &dialog, openedByACall] {
    if (waiting_ && !openedByACall) return announceModal(dialog, openedByACall);
    if (hook_) hook_->modalStarted(dialog);
  });
}

int Application::runModal(QDialog& dialog) {
  if (quitRequested_) {
    dialog.setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  if (hook_) announceModal(dialog, waiting_);
  modalRuns_.emplace_back(&dialog);
  const int result = dialog.exec();
  modalRuns_.pop_back();
  return quitRequested_ ? int{QDialog::Rejected} : result;
}

int Application::exec() {
  if (quitRequested_) {
    // The main window gets its first messages, then the program ends.
    QCoreApplication::processEvents();
    return kExitCode;
  }
  // An event loop of our own rather than QCoreApplication::exec(): its quit would also end every later
  // loop of the process until the next exec().
  QEventLoop loop;
  mainLoop_ = &loop;
  const int code = loop.exec();
  mainLoop_ = nullptr;
  return code;
}

void Application::setHook(UiHook* hook) {
  hook_ = hook;
}

UiHook* Application::hook() const {
  return hook_;
}

}  // namespace platform::ui
