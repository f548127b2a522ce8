#pragma once
// The icons every layer asks for by name: a creator and a type, as the icon table
// (app/ui/views/resource_images.cpp) registers them. The application's own icons have its
// signature as creator; the system's ('macs') are the desktop's pictures of a computer, a
// server and the online disks. The windows draw them; the browser, the uploads and the
// tray menu only name them, so the names live here, below every one of them.

#include "app/util/desktop/app_signature.h"
#include "platform/values/fourcc.h"

namespace util {

inline constexpr values::FourCharCode kSystemIconCreator = values::FourCC("macs");

// The application's icons (creator kAppSignature).
inline constexpr values::FourCharCode kIconApplication = kAppSignature;
inline constexpr values::FourCharCode kIconMyDownloads = values::FourCC("MyDL");
inline constexpr values::FourCharCode kIconMyUploads = values::FourCC("mYUl");
inline constexpr values::FourCharCode kIconReceivedFiles = values::FourCC("RfIc");
inline constexpr values::FourCharCode kIconHistory = values::FourCC("Hist");
inline constexpr values::FourCharCode kIconMyServers = values::FourCC("MySe");
inline constexpr values::FourCharCode kIconBandwidth = values::FourCC("Band");
inline constexpr values::FourCharCode kIconPaneDivider = values::FourCC("Divi");
inline constexpr values::FourCharCode kIconFTPServer = values::FourCC("FTP_");
inline constexpr values::FourCharCode kIconSecureFTPServer = values::FourCC("FTPS");
inline constexpr values::FourCharCode kIconBonjourPeer = values::FourCC("Rndv");
inline constexpr values::FourCharCode kIconPeerByAddress = values::FourCC("Remo");
inline constexpr values::FourCharCode kIconRemoteRoot = values::FourCC("RmRo");
inline constexpr values::FourCharCode kIconSecureConnection = values::FourCC("SecI");
inline constexpr values::FourCharCode kIconEject = values::FourCC("Ejec");
inline constexpr values::FourCharCode kIconEjectPressed = values::FourCC("EjeP");
inline constexpr values::FourCharCode kIconFileHost = values::FourCC("RSIc");
// 'ƒ' is 0xC4, '£' 0xA3 in Mac Roman.
inline constexpr values::FourCharCode kIconSharedFolder = values::FourCCFromBytes('S', 0xC4, 'o', 'l');
inline constexpr values::FourCharCode kIconSmartFolder = values::FourCCFromBytes('S', 'm', 0xC4, 'o');
inline constexpr values::FourCharCode kIconFolder = values::FourCCFromBytes(0xC4, 'o', 'l', 'D');
inline constexpr values::FourCharCode kIconAction = values::FourCCFromBytes('A', 'c', 't', 0xA3);

// The system's icons (creator kSystemIconCreator).
inline constexpr values::FourCharCode kIconComputer = values::FourCC("root");
inline constexpr values::FourCharCode kIconServer = values::FourCC("srvr");
inline constexpr values::FourCharCode kIconIDisk = values::FourCC("idsk");
inline constexpr values::FourCharCode kIconPublicIDisk = values::FourCC("udsk");

}  // namespace util
