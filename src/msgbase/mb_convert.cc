// Date and control-information conversions.
#include "msgbase/mb_int.h"

const char MbMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
