/*
 * Tests HttpAuthentication, which is built from the challenges of a 401 or 407 response. It picks
 * a scheme, and ApplyCredentials writes the Authorization or Proxy-Authorization header into a
 * request. NoteResponse then reads later responses to decide whether the credentials are still
 * valid. The helpers build challenge heads, hash with MD5 and split a Digest header into its
 * fields, so each test can recompute the expected response value on its own.
 */
#include "platform/net/http/http_authentication.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>

namespace net {
namespace {

// A 407 gets Proxy-Authenticate fields and any other code gets WWW-Authenticate. An empty field
// list makes a plain head, used as a success response.
HttpResponseHead Challenge(int code, std::vector<std::string> fields) {
  HttpResponseHead head;
  head.SetStatus(11, code, "HTTP/1.1 " + std::to_string(code) + " X");
  for (auto& f : fields)
    head.MutableHeaders().Add(code == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", f);
  return head;
}

// Returns lowercase hex of the 16-byte digest. Each snprintf writes two digits plus a NUL that the
// next write overwrites, so 33 bytes hold all 32 digits.
std::string Md5(const std::string& s) {
  unsigned char d[16];
  unsigned n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// substr(7) drops the "Digest " prefix, so the input must start with it. The input is assumed well
// formed: a missing '=' or closing quote is not handled. Quoted values keep their inner commas, as
// in "auth,auth-int", and lose their quotes.
std::map<std::string, std::string> DigestFields(std::string v) {
  std::map<std::string, std::string> out;
  v = v.substr(7);
  std::size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && (v[i] == ' ' || v[i] == ',')) ++i;
    std::size_t eq = v.find('=', i);
    std::string key = v.substr(i, eq - i);
    i = eq + 1;
    std::string val;
    if (v[i] == '"') {
      std::size_t end = v.find('"', i + 1);
      val = v.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      std::size_t end = v.find(',', i);
      if (end == std::string::npos) end = v.size();
      val = v.substr(i, end - i);
      i = end;
    }
    out[key] = val;
  }
  return out;
}

// The 200 after credentials were applied leaves the object valid. A 401 that follows marks it
// invalid with kAuthenticationBadPassword, and from then on ApplyCredentials refuses to write
// anything.
TEST(HttpAuthenticationTest, BasicFromAChallengeAndRefusedAttemptInvalidates) {
  auto auth = HttpAuthentication::CreateFromResponse(Challenge(401, {"Basic realm=\"files\""}));
  ASSERT_TRUE(auth->IsValid());
  EXPECT_EQ(auth->scheme(), HttpAuthentication::Scheme::kBasic);
  EXPECT_EQ(auth->Realm(), "files");
  HttpRequest req("GET", *values::Url::Create("http://h/f"));
  ASSERT_TRUE(auth->ApplyCredentials(req, "user", "pass"));
  EXPECT_EQ(req.Header("Authorization"), "Basic dXNlcjpwYXNz");
  ASSERT_EQ(req.AppliedAuthentications().size(), 1u);

  auth->NoteResponse(Challenge(200, {}));
  EXPECT_TRUE(auth->IsValid());
  auth->NoteResponse(Challenge(401, {"Basic realm=\"files\""}));
  StreamError why;
  EXPECT_FALSE(auth->IsValid(&why));
  EXPECT_EQ(why, (StreamError{ErrorDomain::kHttp, http_code::kAuthenticationBadPassword}));
  EXPECT_FALSE(auth->ApplyCredentials(req, "user", "pass"));
}

// Digest is chosen over Basic when both are offered. From "auth,auth-int" it answers with auth.
// The cnonce is read back from the header because it is generated, and the response is recomputed
// from the two hashes. The nonce count is eight hex digits and goes up by one on each apply.
TEST(HttpAuthenticationTest, DigestAnswersWithQopAuthAndCountsNonces) {
  auto auth = HttpAuthentication::CreateFromResponse(Challenge(
      401, {"Basic realm=\"x\"",
            "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""}));
  ASSERT_EQ(auth->scheme(), HttpAuthentication::Scheme::kDigest);
  HttpRequest req("GET", *values::Url::Create("http://www.nowhere.org/dir/index.html"));
  ASSERT_TRUE(auth->ApplyCredentials(req, "Mufasa", "Circle Of Life"));
  auto f = DigestFields(*req.Header("Authorization"));
  EXPECT_EQ(f["username"], "Mufasa");
  EXPECT_EQ(f["uri"], "/dir/index.html");
  EXPECT_EQ(f["qop"], "auth");
  EXPECT_EQ(f["nc"], "00000001");
  EXPECT_EQ(f["opaque"], "5ccc069c403ebaf9f0171e9517f40e41");
  const std::string ha1 = Md5("Mufasa:testrealm@host.com:Circle Of Life");
  const std::string ha2 = Md5("GET:/dir/index.html");
  EXPECT_EQ(f["response"],
            Md5(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:" + f["cnonce"] + ":auth:" + ha2));
  ASSERT_TRUE(auth->ApplyCredentials(req, "Mufasa", "Circle Of Life"));
  EXPECT_EQ(DigestFields(*req.Header("Authorization"))["nc"], "00000002");
}

// A proxy's tunnel is asked for by "CONNECT host:port": the answer is computed over that
// line with the credentials applied to the request that goes through the tunnel.
TEST(HttpAuthenticationTest, AProxyAnswerIsComputedForTheConnectLine) {
  // AnswerFor gives nothing until credentials have been applied through some request. The Digest
  // uri is then the CONNECT authority, not the tunnelled request's path, and the second hash uses
  // the CONNECT method. Basic answers with the same value as BasicAuthorizationValue, and answers
  // nothing once a second 407 shows the credentials were refused.
  auto digest = HttpAuthentication::CreateFromResponse(
      Challenge(407, {"Digest realm=\"proxy\", qop=\"auth\", nonce=\"n1\""}));
  ASSERT_TRUE(digest->IsForProxy());
  EXPECT_FALSE(digest->AnswerFor("CONNECT", "files.test:443")) << "no credentials applied yet";
  HttpRequest req("GET", *values::Url::Create("https://files.test/dir/f.bin"));
  ASSERT_TRUE(digest->ApplyCredentials(req, "pu", "ppw"));
  const auto answer = digest->AnswerFor("CONNECT", "files.test:443");
  ASSERT_TRUE(answer);
  auto f = DigestFields(*answer);
  EXPECT_EQ(f["uri"], "files.test:443");
  EXPECT_EQ(f["username"], "pu");
  const std::string ha1 = Md5("pu:proxy:ppw");
  const std::string ha2 = Md5("CONNECT:files.test:443");
  EXPECT_EQ(f["response"], Md5(ha1 + ":n1:" + f["nc"] + ":" + f["cnonce"] + ":auth:" + ha2));

  auto basic = HttpAuthentication::CreateFromResponse(Challenge(407, {"Basic realm=\"proxy\""}));
  ASSERT_TRUE(basic->ApplyCredentials(req, "pu", "ppw"));
  EXPECT_EQ(basic->AnswerFor("CONNECT", "files.test:443"), BasicAuthorizationValue("pu", "ppw"));
  basic->NoteResponse(Challenge(407, {"Basic realm=\"proxy\""}));
  EXPECT_FALSE(basic->AnswerFor("CONNECT", "files.test:443")) << "refused credentials answer nothing";
}

// Because this is a 407, credentials go into Proxy-Authorization. A stale challenge with a new
// nonce keeps the object valid, switches it to n2 and restarts the count at 00000001.
// ChallengeIsStale also accepts a quoted lowercase "true".
TEST(HttpAuthenticationTest, StaleDigestRenewsTheNonceAndStaysValid) {
  auto auth =
      HttpAuthentication::CreateFromResponse(Challenge(407, {"Digest realm=\"p\", nonce=\"n1\", qop=auth"}));
  EXPECT_TRUE(auth->IsForProxy());
  HttpRequest req("GET", *values::Url::Create("http://h/f"));
  auth->ApplyCredentials(req, "u", "p");
  ASSERT_TRUE(req.Header("Proxy-Authorization"));
  auth->NoteResponse(Challenge(407, {"Digest realm=\"p\", nonce=\"n2\", qop=auth, stale=TRUE"}));
  EXPECT_TRUE(auth->IsValid());
  auth->ApplyCredentials(req, "u", "p");
  auto f = DigestFields(*req.Header("Proxy-Authorization"));
  EXPECT_EQ(f["nonce"], "n2");
  EXPECT_EQ(f["nc"], "00000001");
  EXPECT_TRUE(HttpAuthentication::ChallengeIsStale("Digest realm=\"p\", stale=\"true\", nonce=x"));
  EXPECT_FALSE(HttpAuthentication::ChallengeIsStale("Digest realm=\"p\", nonce=x"));
}

// When only unsupported schemes are offered, the object is invalid at once, before any
// credentials, with kAuthenticationTypeUnsupported.
TEST(HttpAuthenticationTest, UnsupportedSchemeIsInvalidFromTheStart) {
  auto auth = HttpAuthentication::CreateFromResponse(Challenge(401, {"NTLM", "Negotiate"}));
  StreamError why;
  EXPECT_FALSE(auth->IsValid(&why));
  EXPECT_EQ(why.code, http_code::kAuthenticationTypeUnsupported);
}

}  // namespace
}  // namespace net
