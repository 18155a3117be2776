object MainForm: TFrame
  Left = 0
  Top = 0
  Width = 1024
  Height = 680
  Tag = 1
  TabOrder = 0
  object MainMenu: TMainMenu
    Left = 48
    Top = 96
    object DocumentsItem: TMenuItem
      Caption = 'Id=Documents@Caption=Документы'
    end
    object LibrariesItem: TMenuItem
      Caption = 'Id=Libraries@Caption=Справочники'
    end
    object SystemItem: TMenuItem
      Caption = 'Id=cptSystem@Caption=Система'
      object SettingsItem: TMenuItem
        Caption = 'ShowSettings'
      end
      object LoadChangesItem: TMenuItem
        Caption = 'LoadChanges'
      end
      object SysLogItem: TMenuItem
        Caption = 'ShowSysLog'
      end
      object AboutItem: TMenuItem
        Caption = 'ShowAbout'
      end
      object QuitItem: TMenuItem
        Caption = 'Quit'
      end
    end
  end
  object NavigationBar: TToolBar
    Left = 0
    Top = 0
    Width = 1024
    Height = 58
    AutoSize = True
    ButtonHeight = 54
    ButtonWidth = 96
    Caption = '@navigation'
    ShowCaptions = True
    TabOrder = 0
  end
  object WorkArea: TPanel
    Left = 0
    Top = 58
    Width = 1024
    Height = 594
    Align = alClient
    BevelOuter = bvNone
    Caption = '@WorkArea?ViewType=Paged'
    ShowCaption = False
    TabOrder = 1
  end
  object StatusPanel: TPanel
    Left = 0
    Top = 652
    Width = 1024
    Height = 28
    Align = alBottom
    BevelOuter = bvNone
    Caption = ''
    ShowCaption = False
    TabOrder = 2
    object CheckDatePanel: TPanel
      Left = 0
      Top = 0
      Width = 120
      Height = 28
      Align = alLeft
      BevelOuter = bvNone
      Caption = 'CheckSendingStatus/Date'
      ShowCaption = False
      TabOrder = 0
    end
    object CheckPanel: TPanel
      Left = 120
      Top = 0
      Width = 28
      Height = 28
      Align = alLeft
      BevelOuter = bvNone
      Caption = 'CheckSendingStatus'
      ShowCaption = False
      TabOrder = 1
    end
    object SendingStatusPanel: TPanel
      Left = 148
      Top = 0
      Width = 240
      Height = 28
      Align = alLeft
      BevelOuter = bvNone
      Caption = 'VisualState/Current/SendingStatus'
      ShowCaption = False
      TabOrder = 2
    end
    object ProgressPanel: TPanel
      Left = 388
      Top = 0
      Width = 636
      Height = 28
      Align = alClient
      BevelOuter = bvNone
      Caption = 'VisualState/Current'
      ShowCaption = False
      TabOrder = 3
      object SpinnerPanel: TPanel
        Left = 0
        Top = 0
        Width = 28
        Height = 28
        Align = alLeft
        BevelOuter = bvNone
        Caption = 'Spinner'
        ShowCaption = False
        TabOrder = 0
      end
      object TextPanel: TPanel
        Left = 28
        Top = 0
        Width = 608
        Height = 28
        Align = alClient
        BevelOuter = bvNone
        Caption = 'Text'
        ShowCaption = False
        TabOrder = 1
      end
    end
  end
end
