# scene: MIB objects: OIDs both ways, lookups, and the configuration XML of an SNMP SET
set -euo pipefail
demo=$CORVO_BUILD/demo/demo_oidbase
echo "-- an object string to an OID, and the OID back to its readable form"
"$demo" convert ifDescr.5
"$demo" convert 1.3.6.1.2.1.10.94.1.1.2.1.7.12
echo "-- an object by name and by OID, with its syntax and configuration path"
"$demo" object sysContact
"$demo" object 1.3.6.1.2.1.1.4.0
echo "-- a SET of sysContact that carries XML metacharacters, as configuration XML"
"$demo" set sysContact 'NOC <noc@example.net> & "night shift"'
