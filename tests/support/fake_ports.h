// Complete port tables for tests: every entry set to a quiet stand-in (does nothing, answers
// "no" / 1.0 / empty). A test copies one and replaces the entries it watches.
#pragma once
#include "runtime/ports.h"

VideoOutPort quiet_video_out();
AudioPort quiet_audio();
