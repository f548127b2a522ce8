#pragma once
// Where the queue's messages and log lines go in the running program.
//
// A message for the user (the queue's `showMessage`: a refused URL, a download that is
// still active, a queue that cannot be cleared) is always written to the transfer log (by
// the queue, ShowQueueMessage) and shown in the message window when there is a display;
// headless, the log is where it is found. While an Apple event is handled, the messages it causes are also
// collected, so a handler that refuses its input can say why in its error reply ('errs') instead of an answer
// that only says "nothing was added".
//
// The queue's log lines go to the engine's global log, in every mode: the global log hides
// passwords and keeps the file, where standard error would lose both. Lines logged before
// start-up makes the log (the queue file is loaded first) are held and entered when it is.
//
// Main thread only.

#include <string>
#include <vector>

namespace shell {

// The queue's message window (the queue has logged the message): shown when a display is
// there; collected by the innermost MessageCapture, if any.
void ShowUserMessage(const std::string& text);

// A folder, or an item in its folder, that nothing could show (no file manager, and no
// program that is not a web browser set for folders): the log says so, and a person who
// asked for it learns it where they are, in an alert with the reason.
void TellNotShownInFileManager(const std::string& path, const std::string& reason);

// A failure a person must learn of where no log may be written (a save that failed on a
// full disk, where the transfer log is too): the message window with a display, standard
// error without one.
void ShowWherePersonSees(const std::string& text);

// Collects the messages shown while it lives (nested captures: the innermost one).
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // The messages collected since the last call.
  std::vector<std::string> Take();

 private:
  friend void ShowUserMessage(const std::string& text);
  std::vector<std::string> messages_;
  MessageCapture* outer_;
};

}  // namespace shell
