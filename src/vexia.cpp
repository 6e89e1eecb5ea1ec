// placeholder: vexia module, being written
