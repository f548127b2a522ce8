#include "app/upload/engine/abortive_close.h"

#include <sys/socket.h>

namespace upload {

void DropUnsentBytesOnClose(int descriptor) {
  if (descriptor < 0) return;
  const linger reset{1, 0};
  // A socket that refuses it closes in order: the size checks of the resume still hold.
  (void)::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace upload
