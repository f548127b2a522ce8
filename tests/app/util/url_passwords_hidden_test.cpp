// Text shown to a person or another program names URLs without their passwords, the same
// way wherever it is shown: the transfer log hides them with this very function.
#include "app/util/text/url_passwords_hidden.h"

#include <gtest/gtest.h>

#include "app/engine/log/transfer_log.h"

namespace {

struct Case {
  const char* in;
  const char* shown;
};

const Case kCases[] = {
    {"ftp://user:secret@host/file", "ftp://user:<hidden>@host/file"},
    {"ftps://user:secret@host:990/a/b.zip", "ftps://user:<hidden>@host:990/a/b.zip"},
    {"https://u:p@x.example:8443/a?b=c", "https://u:<hidden>@x.example:8443/a?b=c"},
    // An "@" of the password itself, left unescaped: all of it up to the last "@" goes.
    {"ftp://user:se@cret@host/f", "ftp://user:<hidden>@host/f"},
    {"ftp://user:a:b@host/f", "ftp://user:<hidden>@host/f"},
    // An empty password is still hidden: whether there is one is not for others to see.
    {"ftp://user:@host/f", "ftp://user:<hidden>@host/f"},
    // No password: nothing to hide.
    {"ftp://user@host/f", "ftp://user@host/f"},
    {"http://host:8080/a:b@c", "http://host:8080/a:b@c"},
    {"http://h/x?u=a:b@c", "http://h/x?u=a:b@c"},
    {"no URL here: a:b@c", "no URL here: a:b@c"},
    {"", ""},
    // Lists joined by "\r" and sentences: every URL in them.
    {"ftp://a:1@h/x\rhttp://b:2@k/y", "ftp://a:<hidden>@h/x\rhttp://b:<hidden>@k/y"},
    {"The download of \rftp://a:pw@h/x\rfailed", "The download of \rftp://a:<hidden>@h/x\rfailed"},
    {"URL: ftp://a:pw@h/dir/ 3 links found\n", "URL: ftp://a:<hidden>@h/dir/ 3 links found\n"},
    {"<a href=\"ftp://a:pw@h/\">", "<a href=\"ftp://a:<hidden>@h/\">"},
    {"ftp://a:pw@h", "ftp://a:<hidden>@h"},
};

TEST(URLPasswordsHidden, EveryURLPasswordBecomesHidden) {
  for (const Case& c : kCases) EXPECT_EQ(util::HideURLPasswords(c.in), c.shown) << c.in;
}

TEST(URLPasswordsHidden, TheTransferLogHidesThemTheSameWay) {
  for (const Case& c : kCases) EXPECT_EQ(engine::RedactSecretsForLog(c.in), c.shown) << c.in;
}

}  // namespace
