#pragma once
// Closing a connection whose upload is cut off (a stop, a retry, the program quitting).
//
// An orderly close ends the stream after what the system still holds for it, and the
// server takes that as the end of the data: it goes on writing the bytes already sent for
// as long as they take to arrive, and a resume that asks its size meanwhile starts from a
// size that is still growing. A reset drops what has not left this machine and tells the
// server at once that the data was cut off.

namespace upload {

// Makes the next close of the socket `descriptor` a reset that drops the unsent bytes.
// Nothing for a descriptor below 0.
void DropUnsentBytesOnClose(int descriptor);

}  // namespace upload
