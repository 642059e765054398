// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>

class QDialog;
class QEventLoop;
class QWidget;

namespace platform::ui {

/// Ends a command silently: the application shows nothing for it (the command showed its own message).
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "silent abort"; }
};

enum class BoxKind { Message, Question, Error };
enum class Answer { Ok, Yes, No, Cancel };

/// What a box was asked to show.
struct BoxRequest {
  BoxKind kind = BoxKind::Message;
  QString caption;
  QString text;
};

/// Answers every box and sees every modal dialog instead of the user: the seam the tests use.
class UiHook {
 public:
  virtual ~UiHook() = default;
  /// Called instead of showing a box; returns the button pressed.
  virtual Answer answerBox(const BoxRequest& request) = 0;
  /// Called when a modal dialog starts its run (after it is shown); it may fill and close the dialog.
  virtual void modalStarted(QDialog& dialog) = 0;
};

/// The application object: the title, the plain message box, the question box, the standard error box,
/// the silent abort and the quit request that the next message loop picks up. One per process, created
/// by main() after QApplication.
class Application {
 public:
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application& instance();

  void setTitle(const QString& title);
  QString title() const;

  /// Plain message box: the text, an OK button, the title as caption.
  void showMessage(const QString& text);
  /// Question box owned by `owner`: Yes/No/Cancel, Yes the default, text right-aligned and right to left,
  /// no icon. Esc or closing answers Cancel.
  Answer askQuestion(QWidget* owner, const QString& text, const QString& caption);
  /// Standard error box: the text with a full stop appended when its last character's code is above that
  /// of the full stop, the title as caption, the error icon.
  void showError(const QString& text);
  /// The standard error box for an error, in the error's own words (what()).
  void showError(const std::exception& error);
  /// The error-box text for an error text (the full-stop rule). The invisible marks that close an
  /// inserted value do not count as its last character: the full stop goes before them.
  static QString errorText(const QString& text);

  /// Words an error for the user; by default its own text.
  using ErrorDescription = std::function<QString(const std::exception&)>;
  void setErrorDescription(ErrorDescription describe);

  /// Set while a server exchange is awaited with the windows painting: modal runs announce themselves to
  /// the hook only afterwards, as they would have started only then.
  void setWaiting(bool waiting);
  bool waiting() const { return waiting_; }

  /// Throws SilentAbort.
  [[noreturn]] static void abort();

  /// Runs an event handler: an escaping error is shown in the error box (a SilentAbort shows nothing) and
  /// the program goes on.
  void guard(const std::function<void()>& handler);
  /// Wraps an event handler for QObject::connect so that it runs under guard().
  template <typename Handler>
  static auto guarded(Handler handler) {
    return [handler = std::move(handler)] { instance().guard(handler); };
  }

  /// Asks the application to end: the next modal run closes at once as if cancelled and the main loop
  /// ends within its first messages. A modal run or main loop in progress ends as well. Plain message and
  /// question boxes asked for afterwards are not shown either (they answer Ok and Cancel).
  void requestQuit();
  bool quitRequested() const;

  /// Runs a dialog modally (QDialog::exec), honouring the quit request and announcing the run to the
  /// hook. Returns the dialog's result.
  int runModal(QDialog& dialog);
  /// Runs the main loop until the program is asked to end.
  int exec();

  /// nullptr restores the real boxes.
  void setHook(UiHook* hook);
  UiHook* hook() const;

 private:
  Answer answer(const BoxRequest& request, QWidget* owner);
  void announceModal(QDialog& dialog, bool openedByACall);

  QString title_;
  ErrorDescription describe_;
  bool waiting_ = false;
  bool quitRequested_ = false;
  std::vector<QPointer<QDialog>> modalRuns_;
  QEventLoop* mainLoop_ = nullptr;
  UiHook* hook_ = nullptr;
};

}  // namespace platform::ui
