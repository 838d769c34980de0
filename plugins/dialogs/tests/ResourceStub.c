/* Defines one global int, zero at start, and no code. */
int kuvo_dialog_resources;
