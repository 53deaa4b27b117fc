// The sound library inside the image: its per-frame work routine, which every frame loop pass
// runs first among the audio services.
#pragma once

void dsound_do_work();
