"""Parses every entry of a ZIP archive as XML with two parsers; exit 1 on the first failure."""
import sys
import xml.dom.minidom
import xml.etree.ElementTree as ET
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        data = z.read(name)
        try:
            xml.dom.minidom.parseString(data)
            ET.fromstring(data)
        except Exception as e:  # noqa: BLE001 - any parser complaint is a failure
            print("BAD", name, e)
            sys.exit(1)
        print("OK", name)
