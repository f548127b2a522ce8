/*
 * Builds the localized texts of the refused-login window and the file-exists question by filling
 * each template's %@ slots, in order, with the given names.
 */
#include "app/upload/events/upload_questions.h"

#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace upload {

std::string UploadAuthFailureTitle(const std::string& uploadName) {
  return values::Format(values::Localized("Upload of %@ failed"), {uploadName});
}

std::string UploadAuthFailureMessage(const std::string& user, const std::string& host, bool userWasValid) {
  // userWasValid picks the wording: a user the server knew but refused gets the not-allowed
  // message, otherwise the password is said to be rejected; both messages take the user and then
  // the host.
  return userWasValid
             ? values::Format(values::Localized("The user %@ is not allowed to upload to %@. You may try "
                                                "again with a different user name."),
                              {user, host})
             : values::Format(values::Localized("The password for %@ was rejected by %@, please try again."),
                              {user, host});
}

std::string UploadConflictQuestionText(const std::string& fileName) {
  return values::Format(
      values::Localized("A file named \"%@\" already exists in the destination. What would you like to do?"),
      {fileName});
}

}  // namespace upload
