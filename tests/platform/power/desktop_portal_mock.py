'''The XDG desktop portal's settings (org.freedesktop.portal.Settings), and its inhibitions
(org.freedesktop.portal.Inhibit) when asked for, for python3-dbusmock.

Parameters (all optional):
  color-scheme  org.freedesktop.appearance color-scheme: a number is a uint32, as the portal sends
                it; a string stands for a value of the wrong type; absent: no such setting
  read-one      offer ReadOne, as newer portals do (default true)
  nested-read   Read wraps the value in a second variant, as the portal does (default true)
  answers       false: take the calls and never answer (default true)
  inhibit       offer Inhibit, which hands out a request object whose Close ends the inhibition
                (default false); ListInhibits on the mock interface tells which are held

A test changes a setting with SetSetting on the mock interface; the portal then says so with
SettingChanged, as when the user picks another look.
'''

import time

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Settings'
SYSTEM_BUS = False

APPEARANCE = 'org.freedesktop.appearance'
INHIBIT_IFACE = 'org.freedesktop.portal.Inhibit'
REQUEST_IFACE = 'org.freedesktop.portal.Request'


def as_bus_value(value, variant_level):
    '''The value in that many variants; a plain number as a uint32, anything else as text.'''
    if not type(value).__module__.startswith('dbus'):
        is_number = isinstance(value, int) and not isinstance(value, bool)
        value = dbus.UInt32(value) if is_number else dbus.String(str(value))
    return type(value)(value, variant_level=variant_level)


def read_setting(mock, namespace, key, variant_level):
    if not mock.answers:
        # Holds the caller until its own timeout; the mock itself is stopped by the test.
        time.sleep(30)
    if (namespace, key) not in mock.settings:
        raise dbus.exceptions.DBusException(f'{namespace} {key} not found',
                                            name='org.freedesktop.portal.Error.NotFound')
    return as_bus_value(mock.settings[(namespace, key)], variant_level)


def load(mock, parameters):
    mock.settings = {}
    if 'color-scheme' in parameters:
        mock.settings[(APPEARANCE, 'color-scheme')] = parameters['color-scheme']
    mock.answers = parameters.get('answers', True)
    mock.read_setting = lambda namespace, key, level: read_setting(mock, namespace, key, level)
    read_level = 2 if parameters.get('nested-read', True) else 1
    mock.AddMethod(MAIN_IFACE, 'Read', 'ss', 'v',
                   f'ret = self.read_setting(args[0], args[1], {read_level})')
    if parameters.get('read-one', True):
        mock.AddMethod(MAIN_IFACE, 'ReadOne', 'ss', 'v',
                       'ret = self.read_setting(args[0], args[1], 1)')
    mock.inhibits = {}
    mock.last_request = 0
    if parameters.get('inhibit', False):
        mock.inhibit = lambda flags, options: inhibit(mock, flags, options)
        mock.AddMethod(INHIBIT_IFACE, 'Inhibit', 'sua{sv}', 'o',
                       'ret = self.inhibit(args[1], args[2])')


def inhibit(mock, flags, options):
    '''Keeps the inhibition under a new request object, which the caller closes to end it.'''
    mock.last_request += 1
    handle = f'{MAIN_OBJ}/request/{mock.last_request}'
    mock.inhibits[handle] = (int(flags), str(options.get('reason', '')))
    mock.AddObject(handle, REQUEST_IFACE, {}, [
        ('Close', '', '', f'objects["{MAIN_OBJ}"].inhibits.pop("{handle}")\n'
                          f'objects["{MAIN_OBJ}"].RemoveObject("{handle}")'),
    ])
    return dbus.ObjectPath(handle)


@dbus.service.method(MOCK_IFACE, in_signature='ssv', out_signature='')
def SetSetting(self, namespace, key, value):
    self.settings[(str(namespace), str(key))] = value
    self.EmitSignal(MAIN_IFACE, 'SettingChanged', 'ssv',
                    [namespace, key, as_bus_value(value, 1)])


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(us)')
def ListInhibits(self):
    return [(dbus.UInt32(flags), reason) for flags, reason in self.inhibits.values()]
