/*
 * Converts between an upload's stored destination and the editor's protocol tag and four text
 * boxes, and keeps no state of its own. UploadEditorFormFor reads an upload into the boxes. It
 * strips scheme prefixes and splits an online-disk path into the member name and the folder.
 * UploadEditorFormForFavourite lays a saved server over the boxes as they stand.
 * SaveUploadEditorForm goes back the other way: it trims and normalizes the boxes and folds an
 * online-disk member name into the upload path. The tag numbers must mean the same thing in every
 * function here.
 */
#include "app/ui/upload_windows/upload_editor_form.h"

#include "app/ui/upload_windows/send_destinations.h"
#include "app/upload/queue/upload_item.h"

namespace ui {
namespace {

// A member name that ends in this suffix is shown as tag 5, without the suffix, and saving tag 5
// adds it back.
constexpr const char* kPublicSuffix = "-Public";

std::string CutPrefix(std::string text, const std::string& prefix) {
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

}  // namespace

// Only tag 8 gets its own layout, with server and path disabled and their labels dimmed. Every
// other tag, and whatever empty result it may give, comes from the shared server-form layout.
std::optional<browser::ProtocolLayout> UploadEditorLayoutFor(int tag) {
  if (tag != 8) return browser::AdjustForProtocolTag(tag);
  browser::ProtocolLayout l;
  l.hostEnabled = false;
  l.pathEnabled = false;
  l.serverLabelDimmed = true;
  l.pathLabelDimmed = true;
  return l;
}

UploadEditorForm UploadEditorFormFor(const UploadDestinationFields& upload) {
  UploadEditorForm form;
  form.password = upload.password;
  // An online-disk path holds the member name as its first component. For example,
  // "/box-Public/Sites" gives the member "box-Public" and the folder "/Sites".
  if (upload.hostType == upload::kHostTypeIDisk) {
    std::string member = upload.user;
    std::string folder = "/";
    const std::string& path = upload.uploadPath;
    // The search starts at index 1 so that a leading slash is skipped. A path with no second
    // slash, such as "/box", leaves the member as the upload's user and the folder as "/".
    if (const std::size_t slash = path.size() > 1 ? path.find('/', 1) : std::string::npos;
        !path.empty() && slash != std::string::npos) {
      member = path.substr(path.front() == '/' ? 1 : 0, slash - (path.front() == '/' ? 1 : 0));
      folder = path.substr(slash);
    }
    if (member.ends_with(kPublicSuffix)) {
      form.tag = 5;
      member.resize(member.size() - std::string(kPublicSuffix).size());
    } else {
      form.tag = 4;
    }
    form.host = member;
    // An upload with no path leaves the box empty, and the window then keeps what it was made
    // with.
    if (!upload.uploadPath.empty()) form.path = folder;
    return form;
  }
  switch (upload.hostType) {
    case upload::kHostTypeFTP:
      form.tag = 2;
      form.host = CutPrefix(upload.host, "ftp://");
      break;
    case upload::kHostTypeFTPS:
      form.tag = 3;
      form.host = CutPrefix(upload.host, "ftps://");
      break;
    case upload::kHostTypeWebDAV:
      form.tag = 6;
      form.host = CutPrefix(upload.host, "http://");
      break;
    case upload::kHostTypeSecureWebDAV:
      form.tag = 7;
      form.host = CutPrefix(upload.host, "https://");
      break;
    case upload::kHostTypeBonjourPeer:
      form.tag = 1;
      form.host = upload.host;
      break;
    case upload::kHostTypePeerAddress:
      form.tag = 1;
      // A peer reached by address is stored with its file-transfer port, but it is shown with its
      // sharing port.
      form.host = PeerSharingAddressOf(upload.host);
      break;
    case upload::kHostTypeFileHosting:
      form.tag = 8;
      form.host = upload.host;
      break;
    // An unknown type keeps tag 0 and still shows its host and user, but never its path.
    default:
      form.host = upload.host;
      break;
  }
  form.user = upload.user;
  // Only the server protocols show a path; peers and the file-hosting service do not.
  if (form.tag == 2 || form.tag == 3 || form.tag == 6 || form.tag == 7) form.path = upload.uploadPath;
  return form;
}

UploadEditorForm UploadEditorFormForFavourite(const browser::ConnectFavourite& favourite,
                                              const UploadEditorForm& current) {
  const browser::ConnectForm connect = browser::ConnectFormForFavourite(favourite);
  UploadEditorForm form = current;
  form.tag = connect.tag;
  form.host = connect.host;
  // Tags 1 and 5 always clear the path box. Because `current` is copied first, the user box keeps
  // its text for an online-disk favourite.
  form.path = connect.tag == 1 || connect.tag == 5 ? std::string() : connect.path;
  if (favourite.hostType != upload::kHostTypeIDisk) form.user = favourite.user;
  form.password = favourite.password;
  return form;
}

std::optional<UploadDestinationFields> SaveUploadEditorForm(const UploadEditorForm& form,
                                                            std::int32_t previousType,
                                                            const std::string& onlineDiskService,
                                                            const std::string& fileHostService) {
  std::string host = browser::TrimConnectField(form.host);
  UploadDestinationFields out;
  out.user = browser::TrimConnectField(form.user);
  out.password = form.password;
  std::string folder = browser::TrimConnectField(form.path);
  // The folder is normalized so that it starts with one slash and ends without one: "" becomes
  // "/", "docs/" becomes "/docs", and "/" stays "/".
  if (folder.empty() || folder.front() != '/') folder.insert(0, "/");
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The check comes after trimming, so a host box that holds only blanks also saves nothing.
  if (host.empty()) return std::nullopt;
  for (const char* scheme : {"ftp://", "ftps://", "http://", "https://"}) host = CutPrefix(host, scheme);
  out.host = host;
  out.uploadPath = folder;
  switch (form.tag) {
    case 1:
      if (previousType == upload::kHostTypeBonjourPeer) {
        // A copy found by Bonjour is found by its name; its port comes from the lookup.
        out.hostType = upload::kHostTypeBonjourPeer;
      } else {
        // An address that cannot be converted to the file-transfer port refuses the whole save.
        out.host = PeerFileTransferAddress(host);
        if (out.host.empty()) return std::nullopt;
        out.hostType = upload::kHostTypePeerAddress;
      }
      break;
    case 2:
      out.hostType = upload::kHostTypeFTP;
      break;
    case 3:
      out.hostType = upload::kHostTypeFTPS;
      break;
    case 4:
      out.hostType = upload::kHostTypeIDisk;
      // The host box holds the member name here. For example, host "box" and folder "/Sites" save
      // path "/box/Sites", user "box" and host set to the service address.
      out.uploadPath = "/" + host + folder;
      out.user = host;
      out.host = onlineDiskService;
      break;
    case 5: {
      // The suffix is added only once: "box" and "box-Public" both give "/box-Public/Sites" for
      // the folder "/Sites".
      const std::string member = host.ends_with(kPublicSuffix) ? host : host + kPublicSuffix;
      out.hostType = upload::kHostTypeIDisk;
      out.uploadPath = "/" + member + folder;
      out.user = "public";
      out.host = onlineDiskService;
      break;
    }
    case 6:
      out.hostType = upload::kHostTypeWebDAV;
      break;
    case 7:
      out.hostType = upload::kHostTypeSecureWebDAV;
      break;
    case 8:
      out.hostType = upload::kHostTypeFileHosting;
      out.host = fileHostService;
      break;
    default:
      // Tag 0 and unknown tags are saved as a peer address, but the host is not converted to the
      // file-transfer port.
      out.hostType = upload::kHostTypePeerAddress;
      break;
  }
  return out;
}

}  // namespace ui
