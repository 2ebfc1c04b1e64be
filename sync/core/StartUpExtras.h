#pragma once

class AppContext;
class TDM_HTTP;
class TThSwapFiles;

// The start-up step of the program updater, 3 s after the main screen is
// shown: default hot keys once per installation (and the halls downloaded
// again), then the launcher files. The launcher belongs to another
// platform's installation: it is fetched only when the installation asks
// for it (`launcher_swap`), and a file is put in place only when its
// signature is the publisher's (TSwapFile).
void apply_start_up_extras(AppContext& ctx, TDM_HTTP& http, TThSwapFiles& launcher);
