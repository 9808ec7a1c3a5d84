// mksfx.exe expands the wildcards of its command line itself, as Windows'
// shells leave them to the program (mksfx.exe -o pkg.exe mypackage\*): the
// C library's start-up code expands every unquoted word holding * or ?
// that matches a file, and keeps one that matches nothing as it stands.
int _dowildcard = -1;
