/* The drivers the library picks from on a web page. */
#include "allegro.h"
#include "allegro/internal/aintern.h"

/* Fills the tables from which Allegro picks a driver for each kind of device. A row pairs a
   driver's ID with its structure and a flag that lets autodetection try it, and a row with ID 0
   ends the table. The FALSE on SYSTEM_NONE keeps autodetection from choosing it. */
_DRIVER_INFO _system_driver_list[] =
{
   { SYSTEM_WEB,              &system_web,              TRUE  },
   { SYSTEM_NONE,             &system_none,             FALSE },
   { 0,                       NULL,                     0     }
};

_DRIVER_INFO _keyboard_driver_list[] =
{
   { KEYBOARD_WEB,            &keyboard_web,            TRUE  },
   { 0,                       NULL,                     0     }
};

_DRIVER_INFO _timer_driver_list[] =
{
   { TIMER_WEB,               &timer_web,               TRUE  },
   { 0,                       NULL,                     0     }
};

/* Holds just the end row, so there is no mouse driver to find. */
_DRIVER_INFO _mouse_driver_list[] =
{
   { 0,                       NULL,                     0     }
};

_DRIVER_INFO _gfx_driver_list[] =
{
   { GFX_WEB,                 &gfx_web,                 TRUE  },
   { 0,                       NULL,                     0     }
};

_DRIVER_INFO _digi_driver_list[] =
{
   { DIGI_WEB,                &digi_web,                TRUE  },
   { 0,                       NULL,                     0     }
};

BEGIN_MIDI_DRIVER_LIST
END_MIDI_DRIVER_LIST

BEGIN_JOYSTICK_DRIVER_LIST
END_JOYSTICK_DRIVER_LIST
