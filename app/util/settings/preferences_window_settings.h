#pragma once
// Settings only the preferences window and the sharing servers read live, kept out of the
// store's snapshot: whether the sharing services are advertised on the network and the
// pane the preferences window showed last. Reads go through the user-defaults view, so a
// registered default answers for a key never stored.

namespace util {

// "advertise rendezvous".
bool AdvertiseSharingServices();
void SetAdvertiseSharingServices(bool advertise);

// "last pref pane": the identifier of the pane shown when the window last closed; -1 when
// none was stored.
int LastPreferencesPane();
void SetLastPreferencesPane(int pane);

}  // namespace util
