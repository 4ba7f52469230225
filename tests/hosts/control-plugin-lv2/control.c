/* A control for the validator's LV2 runs (../../pluginval/control-lv2.sh): the plainest LV2
   effect there is, written against the LV2 C headers alone. Stereo through, eight input control
   ports that set nothing but a gain, no state, no UI: whatever the validator reports of its
   parameters is its own host's doing. */
#include <lv2/core/lv2.h>

#include <stdint.h>
#include <stdlib.h>

enum { numControls = 8, firstControl = 4 };

typedef struct
{
    const float* in[2];
    float* out[2];
    const float* controls[numControls];
} Control;

static LV2_Handle instantiate (const LV2_Descriptor* d, double rate, const char* path, const LV2_Feature* const* f)
{
    (void) d;
    (void) rate;
    (void) path;
    (void) f;
    return calloc (1, sizeof (Control));
}

static void connect (LV2_Handle h, uint32_t port, void* data)
{
    Control* c = (Control*) h;
    if (port < 2)
        c->in[port] = (const float*) data;
    else if (port < 4)
        c->out[port - 2] = (float*) data;
    else if (port < firstControl + numControls)
        c->controls[port - firstControl] = (const float*) data;
}

static void run (LV2_Handle h, uint32_t n)
{
    Control* c = (Control*) h;
    const float gain = c->controls[0] != NULL ? *c->controls[0] : 1.0f;
    for (int ch = 0; ch < 2; ++ch)
        if (c->in[ch] != NULL && c->out[ch] != NULL)
            for (uint32_t i = 0; i < n; ++i)
                c->out[ch][i] = gain * c->in[ch][i];
}

static void cleanup (LV2_Handle h) { free (h); }

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor = { "urn:selvane:test:control", instantiate, connect, NULL, run, NULL,
                                               cleanup, NULL };
    return index == 0 ? &descriptor : NULL;
}
