'''The GNOME session manager's inhibitions (org.gnome.SessionManager) for python3-dbusmock,
kept so that a test can ask which are held.'''

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.gnome.SessionManager'
MAIN_OBJ = '/org/gnome/SessionManager'
MAIN_IFACE = 'org.gnome.SessionManager'
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.inhibits = {}
    mock.last_cookie = 0
    mock.AddMethods(MAIN_IFACE, [
        # app_id, toplevel_xid, reason, flags
        ('Inhibit', 'susu', 'u',
         'self.last_cookie += 1\n'
         'self.inhibits[self.last_cookie] = (int(args[3]), str(args[2]))\n'
         'ret = dbus.UInt32(self.last_cookie)'),
        # An unknown cookie is an error, as it is on a real desktop.
        ('Uninhibit', 'u', '', 'self.inhibits.pop(int(args[0]))'),
    ])


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(us)')
def ListInhibits(self):
    return [(dbus.UInt32(flags), reason) for flags, reason in self.inhibits.values()]
