#pragma once
// What start-up hangs on the settings store: the subsystems above the store take what
// they keep of the settings at the start-up load (the filters, the schedule, favourites,
// the simple mode, proxy credentials, the windows' interface...) and give the filter table
// back for every save. Later changes reach each owner through the notice of changed
// settings, which start-up makes each follow. The store knows none of them; it only calls
// util::SettingsHooks.

namespace shell {

// Installs the settings hooks. Start-up calls it before the first load.
void InstallSettingsHooks();

// Makes every owner that applies changed settings follow the notice of them. Start-up
// calls it with the load, before the program runs.
void FollowSettingsChanges();

}  // namespace shell
