/*
 * Reports the header version this source was compiled with, whichever header its callers include.
 */
#include "tarquen/filter.h"

int tarquenFilterVersion(void)
{
    return TARQUEN_FILTER_VERSION;
}
