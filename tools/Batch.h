#pragma once

#include "Arguments.h"

namespace sv::render
{
/** The batch form: every INPUT into --out-dir, --jobs at once, each with a processor of its own. */
int runBatch (const Options& o);
} // namespace sv::render
