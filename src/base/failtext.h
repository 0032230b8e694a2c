// The failure texts of a job that the page translates (it looks them up as
// it looks up the error codes). Here at the bottom because the rooms that
// find such a failure (tool runs, image decoding) sit below the records.
#pragma once

namespace zimbrel {

namespace failtext {
// A tool run of the page went past its memory or time ceiling, or the page
// could not be held in memory.
inline constexpr const char* kPageTooBig = "page trop grande ou trop complexe";
// The job's processing could not get the memory it needed.
inline constexpr const char* kJobTooBig = "document trop grand ou trop complexe";
// The program ended twice while this job ran; it is not run a third time.
inline constexpr const char* kStoppedProgram = "ce document a arrêté le programme deux fois";
}  // namespace failtext

}  // namespace zimbrel
