#pragma once

class AppContext;
class TDM_HTTP;

// The start-up step of the program updater, 3 s after the main screen is
// shown: default hot keys once per installation (and the halls downloaded
// again), then the launcher files. The launcher is a program of another
// platform: on this one it is left alone unless the installation asks for
// it (`launcher_swap`), and even then nothing unverifiable is put in place.
void apply_start_up_extras(AppContext& ctx, TDM_HTTP& http);
