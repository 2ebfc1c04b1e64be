#pragma once

// The binary interface of the program's plug-in libraries ("X.dll" of the
// settings is "libX.so" here, looked for in the program folder and beside the
// program). A plug-in exports three C functions; every record crosses as a
// JSON text in UTF-8:
//
//   const char* zerimo_plugin_entries(void);
//       the names of the operations it offers, as a JSON array of texts
//   int zerimo_plugin_invoke(const char* entry, const char* args_json, char** result_json);
//       runs `entry` with a JSON object of arguments; 0 when it ran, and then
//       *result_json holds a JSON object; otherwise *result_json may hold
//       {"error": text}. The result is freed with zerimo_plugin_free.
//   void zerimo_plugin_free(char* text);
//
// Every call's arguments carry "program_folder" (the data folder) and
// "program_time" (the program's clock, "yyyy-MM-dd HH:mm:ss").

extern "C" {
using zerimo_plugin_entries_fn = const char* (*)();
using zerimo_plugin_invoke_fn = int (*)(const char* entry, const char* args_json, char** result_json);
using zerimo_plugin_free_fn = void (*)(char* text);
}
