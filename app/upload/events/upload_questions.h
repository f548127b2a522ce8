#pragma once
// The words of the questions an upload puts to the person: the login a server refused, and
// a file that already exists at the destination. The windows show them; without a display
// the same words go to the unattended log with the answer given for the person.

#include <string>

namespace upload {

// The refused-login window's title and message.
std::string UploadAuthFailureTitle(const std::string& uploadName);
std::string UploadAuthFailureMessage(const std::string& user, const std::string& host, bool userWasValid);
// The file-exists question.
std::string UploadConflictQuestionText(const std::string& fileName);

}  // namespace upload
