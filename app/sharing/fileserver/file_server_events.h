#pragma once
// The events the file-transfer server posts to the main queue (class 'S_se', with the
// application as post target), and their parameters:
//   kind 1  a GET starts sending: 'Fnam', 'Unam', 'IP__' (strings), 'ID__' (UInt32)
//   kind 2  that connection ended: 'ID__'
//   kind 5  a reception starts: 'File' (the partial data file), 'Canc' (its
//           TransferCancelSource), 'UID ' (UUID text), 'Fnam', 'Unam', 'IP__',
//           'DSiz' and 'Size' (SInt64), 'ID__'
//   kind 6  a reception ended: 'ID__', 'UID '; when complete also 'File' (the received
//           file), 'Name', 'IP  ' and, when above 0, 'Sped' (KB/s, float)
//   kind 7  reception progress, every 1.6 s: 'UID ', 'Tot_' (SInt64), 'Sped' once known
// and the send limiter's read-out, class 'TR__' kind 1: '----' (SInt32 bytes last second).

#include <cstdint>

#include "platform/runtime/events/event.h"
#include "platform/values/fourcc.h"

namespace sharing {

inline constexpr values::FourCharCode kFileServerEventClass = values::FourCC("S_se");
inline constexpr std::uint32_t kFileServerSendStarted = 1;
inline constexpr std::uint32_t kFileServerSendEnded = 2;
inline constexpr std::uint32_t kFileServerReceptionStarted = 5;
inline constexpr std::uint32_t kFileServerReceptionEnded = 6;
inline constexpr std::uint32_t kFileServerReceptionProgress = 7;
inline constexpr values::FourCharCode kFileServerSpeedEventClass = values::FourCC("TR__");

// The parameters, as the kinds above carry them.
inline constexpr values::FourCharCode kFileServerParamFileName = values::FourCC("Fnam");
inline constexpr values::FourCharCode kFileServerParamUserName = values::FourCC("Unam");
inline constexpr values::FourCharCode kFileServerParamAddress = values::FourCC("IP__");
inline constexpr values::FourCharCode kFileServerParamTransferID = values::FourCC("ID__");
inline constexpr values::FourCharCode kFileServerParamFile = values::FourCC("File");
inline constexpr values::FourCharCode kFileServerParamCancelSource = values::FourCC("Canc");
inline constexpr values::FourCharCode kFileServerParamUID = values::FourCC("UID ");
inline constexpr values::FourCharCode kFileServerParamDataSize = values::FourCC("DSiz");
inline constexpr values::FourCharCode kFileServerParamSize = values::FourCC("Size");
inline constexpr values::FourCharCode kFileServerParamReceivedName = values::FourCC("Name");
inline constexpr values::FourCharCode kFileServerParamSenderHost = values::FourCC("IP  ");
inline constexpr values::FourCharCode kFileServerParamSpeed = values::FourCC("Sped");
inline constexpr values::FourCharCode kFileServerParamTotal = values::FourCC("Tot_");

inline constexpr std::uint32_t kFirstReceptionID = 1000000000;

// Posts to the main queue at standard priority, or low for kinds 2, 6 and 7.
void PostFileServerEvent(runtime::EventRef event);

}  // namespace sharing
