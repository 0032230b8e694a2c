// The JSON form of the records: the saved files and the web service's
// answers. Only the rooms at the edges (the saved state in app, and web)
// include this; the rest of the program sees plain records.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "app/records.h"

namespace zimbrel {

// ---- JSON ------------------------------------------------------------------
//
// Writing: every key, in field order. `indent` < 0 gives the compact form;
// 1 gives one blank per level, a member per line, no final line end.
// Reading: keys match without regard to case, unknown keys are ignored, a
// missing key or one of the wrong type leaves the field as it was, and so
// does a kind or status word that names none; of a list of outputs only the
// known words are kept.

class JsonWriter;

void writeJob(JsonWriter& w, const JobRecord& job, bool withSrc);
void writeSettings(JsonWriter& w, const Settings& s);
void writeSetup(JsonWriter& w, const Setup& s);
void writeUpdate(JsonWriter& w, const UpdateInfo& u);

// Reads the members of `obj` (a JSON object; anything else changes nothing).
void readJob(const nlohmann::ordered_json& obj, JobRecord& job, bool withSrc);
void readSettings(const nlohmann::ordered_json& obj, Settings& s);

// The member of an object whose key equals `key` without regard to ASCII
// case; nullptr when there is none or `obj` is not an object.
const nlohmann::ordered_json* findKey(const nlohmann::ordered_json& obj, std::string_view key);

}  // namespace zimbrel
