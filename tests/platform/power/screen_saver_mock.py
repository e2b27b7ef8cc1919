'''A desktop's screen saver service (org.freedesktop.ScreenSaver) for python3-dbusmock, keeping
the inhibits it hands out so that a test can ask which are held.'''

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.ScreenSaver'
MAIN_OBJ = '/org/freedesktop/ScreenSaver'
MAIN_IFACE = 'org.freedesktop.ScreenSaver'
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.inhibits = {}
    mock.last_cookie = 0
    mock.AddMethods(MAIN_IFACE, [
        ('Inhibit', 'ss', 'u',
         'self.last_cookie += 1\n'
         'self.inhibits[self.last_cookie] = (args[0], args[1])\n'
         'ret = dbus.UInt32(self.last_cookie)'),
        # An unknown cookie is an error, as it is on a real desktop.
        ('UnInhibit', 'u', '', 'self.inhibits.pop(int(args[0]))'),
        ('SimulateUserActivity', '', '', ''),
    ])


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(uss)')
def ListInhibits(self):
    return [(dbus.UInt32(cookie), who, why) for cookie, (who, why) in sorted(self.inhibits.items())]
