'''The older freedesktop power management inhibitions (org.freedesktop.PowerManagement.Inhibit)
for python3-dbusmock, as desktops without the portal or the GNOME session manager offer them,
kept so that a test can ask which are held.'''

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.PowerManagement'
MAIN_OBJ = '/org/freedesktop/PowerManagement/Inhibit'
MAIN_IFACE = 'org.freedesktop.PowerManagement.Inhibit'
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.inhibits = {}
    mock.last_cookie = 0
    mock.AddMethods(MAIN_IFACE, [
        # application, reason
        ('Inhibit', 'ss', 'u',
         'self.last_cookie += 1\n'
         'self.inhibits[self.last_cookie] = str(args[1])\n'
         'ret = dbus.UInt32(self.last_cookie)'),
        ('UnInhibit', 'u', '', 'self.inhibits.pop(int(args[0]))'),
    ])


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(us)')
def ListInhibits(self):
    # It takes no flags (what it holds off is always suspending): listed as 0.
    return [(dbus.UInt32(0), reason) for reason in self.inhibits.values()]
