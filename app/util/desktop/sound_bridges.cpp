/*
 * Plays the download and queue sounds that the settings choose, and counts the sounds still
 * playing so that a quit asked for with SetQuitAfterSounds waits for the last one. The free
 * functions all go to one PlayingSounds, made on first use, whose quit action ends the
 * application's event loop. The count lives in a shared State that each sound's end reaches only
 * through a weak pointer.
 */
#include "app/util/desktop/sound_bridges.h"

#include <optional>
#include <string_view>

#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/desktop/sound_player.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/loop/main_thread.h"

namespace util {

namespace {}  // namespace

bool PlayingSounds::Play(bool enabled, const std::string& path) {
  // A disabled sound, or one with no file chosen, plays nothing and counts nothing.
  if (!enabled || path.empty()) return false;
  // The end may be told on the player's thread before Play returns; handing it to the
  // main thread keeps the count's rise ahead of its fall.
  std::weak_ptr<State> weak = state_;
  const bool started = desktop::SoundPlayerSlot::Get().Play(path, [weak] {
    runtime::PerformOnMainThread([weak] {
      if (std::shared_ptr<State> state = weak.lock()) DidFinishPlaying(*state);
    });
  });
  // Only a sound that the player reported as started is counted.
  if (started) ++state_->count;
  return started;
}

void PlayingSounds::DidFinishPlaying(State& state) {
  // The count never goes below zero. The quit runs when the last counted sound ends, a quit after
  // sounds is pending and a quit action is set.
  if (state.count > 0) --state.count;
  if (state.count == 0 && state.quit_after_sounds && state.quit) state.quit();
}

bool PlayingSounds::PlayDownloadSound() {
  return Play(ReadSetting(kPlayDownloadSoundKey), ReadSetting(kDownloadSoundKey));
}

bool PlayingSounds::PlayQueueSound() {
  return Play(ReadSetting(kPlayQueueSoundKey), ReadSetting(kQueueSoundKey));
}

PlayingSounds& GetPlayingSounds() {
  static PlayingSounds sounds([] { runtime::QuitApplicationEventLoop(); });
  return sounds;
}

bool PlayDownloadSound() {
  return GetPlayingSounds().PlayDownloadSound();
}

bool PlayQueueSound() {
  return GetPlayingSounds().PlayQueueSound();
}

int GetPlayingSoundCount() {
  return GetPlayingSounds().Count();
}

void SetQuitAfterSounds() {
  GetPlayingSounds().SetQuitAfterSounds();
}

}  // namespace util
