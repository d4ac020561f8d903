/* The type finder of HSC songs: audio/x-hsc for the files that libquavertone opens. */
#ifndef QUAVERTONE_GST_HSC_TYPE_FIND_H
#define QUAVERTONE_GST_HSC_TYPE_FIND_H

#include <gst/gst.h>

gboolean quavertone_register_type_find(GstPlugin* plugin);

#endif
