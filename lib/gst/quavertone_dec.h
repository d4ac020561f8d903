/* quavertonedec: the GStreamer decoder of HSC songs (audio/x-hsc to raw audio). */
#ifndef QUAVERTONE_GST_QUAVERTONE_DEC_H
#define QUAVERTONE_GST_QUAVERTONE_DEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define QUAVERTONE_TYPE_DEC (quavertone_dec_get_type())
G_DECLARE_FINAL_TYPE(QuavertoneDec, quavertone_dec, QUAVERTONE, DEC, GstElement)

G_END_DECLS

#endif
